/*
 * Makes the widgets readable on light and dark palettes alike. Two things work together here:
 * palettes put into effect for the whole application, and a proxy style that lets the style in use
 * draw first and then adds outlines, or draws check indicators itself, from the roles of the
 * palette in each style option. Button icons are bitmaps and do not follow a palette by
 * themselves, so they are recoloured by a separate pass over a widget tree, which has to run again
 * after the palette changes. The failure, warning and edited colours are mixed from the palette
 * handed in.
 */
#include "ui/theme.h"

#include "ui/uiresources.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <memory>

// The resources must be registered before the file is opened, or the path might not be found yet.
QString readStyleSheet(const QString& resourcePath) {
    initUiResources();
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll());
}

namespace {

// How much of a disabled icon's shape stays visible.
constexpr qreal kDisabledIconOpacity = 0.4;

// Stops at the first visible pixel whose channels differ: (128, 128, 128) passes, (128, 128, 129)
// makes the whole icon coloured. Fully transparent pixels are skipped, because their colour is
// never seen; an image made only of them counts as monochrome.
bool isMonochrome(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            if (qAlpha(pixel) == 0)
                continue;
            if (qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel))
                return false;
        }
    }
    return true;
}

// Replaces the colour of every pixel and keeps the shape. SourceIn multiplies the new colour's
// alpha by the alpha already there, so transparent pixels stay transparent and a colour of alpha
// 0.4 leaves an opaque pixel at 0.4. The pixmap is taken by value, so the caller's own stays as it
// was and can be painted again.
QPixmap painted(QPixmap pixmap, const QColor& colour) {
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The painter works in device-independent units: a 32-pixel pixmap with a ratio of 2 is filled
    // as 16 by 16.
    painter.fillRect(QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()), colour);
    painter.end();
    return pixmap;
}

// Each recolouring starts from the remembered icon, not from the one shown. That keeps repeated
// theme changes from building on an already tinted icon, which would count as monochrome whatever
// it was made from.
void tintButton(QAbstractButton* button, const QColor& colour) {
    if (!button->property(kUntintedIconProperty).isValid()) {
        // A button without an icon gets no property, so a later call can still remember the icon
        // it has by then.
        if (button->icon().isNull())
            return;
        button->setProperty(kUntintedIconProperty, button->icon());
    }
    const QIcon original = button->property(kUntintedIconProperty).value<QIcon>();
    if (original.isNull())
        return;
    const QList<QSize> sizes = original.availableSizes(QIcon::Normal, QIcon::Off);
    // An icon may report no fixed sizes, for instance when its engine scales; the button's own
    // icon size is asked for then.
    const QSize size = sizes.isEmpty() ? button->iconSize() : sizes.first();
    if (!size.isValid())
        return;
    const QPixmap pixmap = original.pixmap(size, QIcon::Normal, QIcon::Off);
    if (pixmap.isNull() || !isMonochrome(pixmap))
        return;

    // The style's own disabled form of a light icon stays light, and a disabled button on a dark palette then
    // looks as usable as any other.
    QColor faded = colour;
    faded.setAlphaF(colour.alphaF() * kDisabledIconOpacity);
    QIcon tinted(painted(pixmap, colour));
    // Without a pixmap for the disabled mode, the style would derive one from the normal pixmap.
    tinted.addPixmap(painted(pixmap, faded), QIcon::Disabled);
    button->setIcon(tinted);
}

// An outline from the text colour around an edit field, over the style's own: the style draws it from a darker
// shade of the window colour, which vanishes on a dark palette.
void outlineField(const QStyleOption* option, QPainter* painter) {
    QColor edge = option->palette.color(QPalette::Text);
    edge.setAlphaF(option->state.testFlag(QStyle::State_Enabled) ? 0.4 : 0.2);
    // Focus replaces the edge altogether, including its reduced alpha, so the highlight is drawn
    // at full strength.
    if (option->state.testFlag(QStyle::State_HasFocus))
        edge = option->palette.color(QPalette::Highlight);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(edge, 1));
    painter->setBrush(Qt::NoBrush);
    // Moving in by half a pixel centres the one-pixel pen on pixel centres: for a rectangle 100
    // wide the line runs from 0.5 to 99.5, sharp and inside the area being painted.
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter->restore();
}

// Moves each channel the fraction `cast` of the way from base to colour: 0 gives base, 1 gives
// colour, and values between stay in range. White with a 0.35 cast of (220, 40, 40) becomes about
// (243, 180, 180). The result is opaque, whatever alpha the inputs had.
QColor castOver(const QColor& base, const QColor& colour, qreal cast) {
    return QColor::fromRgbF(base.redF() + (colour.redF() - base.redF()) * cast,
                            base.greenF() + (colour.greenF() - base.greenF()) * cast,
                            base.blueF() + (colour.blueF() - base.blueF()) * cast);
}

// The casts of failures and warnings over a palette's own colours.
const QColor kFailureRed(220, 40, 40);
const QColor kWarningAmber(205, 125, 0);

// Check-box indicators, edit fields and progress bars drawn from palette roles: many styles outline them with a
// darker shade of the window colour, which vanishes on a dark palette.
class ReadableStyle : public QProxyStyle {
public:
    using QProxyStyle::polish;
    using QProxyStyle::QProxyStyle;

    // A label that guesses whether its text is rich text would render markup that a device sent: every label
    // shows plain text unless it was told otherwise. Tooltips keep theirs; device text reaches them escaped.
    void polish(QWidget* widget) override {
        QProxyStyle::polish(widget);
        auto* label = qobject_cast<QLabel*>(widget);
        // AutoText is a label's default, so a label set to it on purpose cannot be told from an
        // untouched one and becomes plain as well. Labels that need markup must ask for RichText.
        if (label && label->textFormat() == Qt::AutoText && label->windowType() != Qt::ToolTip)
            label->setTextFormat(Qt::PlainText);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        // The cast gives null for the options of other controls, and a spin box without a frame
        // gets no outline.
        const auto* spinBox = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
        if (control == CC_SpinBox && spinBox && spinBox->frame)
            outlineField(option, painter);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element != CE_ProgressBarGroove)
            return;
        // An empty progress bar shows where it is, as an edit field does; a failed one says so in colour too.
        if (widget && widget->property(kFailedProgressProperty).toBool()) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(failureTextColour(option->palette), 1));
            painter->setBrush(refusedBackground(option->palette));
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
            painter->restore();
            return;
        }
        outlineField(option, painter);
    }

    // Line edits are drawn by the base style and then outlined, check indicators are drawn here
    // alone, and all other primitives pass through untouched.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelLineEdit) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
            // A line width of zero means a frameless field, such as the editor inside a spin box,
            // whose outline comes from drawComplexControl instead.
            if (frame && frame->lineWidth > 0)
                outlineField(option, painter);
            return;
        }
        if (element != PE_IndicatorCheckBox && element != PE_IndicatorItemViewItemCheck) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const QPalette& palette = option->palette;
        const bool enabled = option->state.testFlag(State_Enabled);
        const bool on = option->state.testFlag(State_On);
        const bool partly = option->state.testFlag(State_NoChange);
        const bool hovered = enabled && option->state.testFlag(State_MouseOver);

        // Room for the pen on every side.
        const QRectF area(option->rect);
        // In a 16 by 16 area the side is 14, so the box runs from 1 to 15 and the 1.2-pixel pen,
        // reaching 0.6 beyond it, is not clipped. Areas under 6 pixels draw nothing.
        const qreal side = qMin(area.width(), area.height()) - 2;
        if (side < 4)
            return;
        const QRectF box(area.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        QColor border = palette.color(QPalette::Text);
        border.setAlphaF(0.65);
        if (on || partly || hovered)
            border = palette.color(QPalette::Highlight);

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The opacity applies to the box and its mark together, and restore() takes it back.
        if (!enabled)
            painter->setOpacity(0.45);
        painter->setPen(QPen(border, 1.2));
        painter->setBrush(palette.brush(on || partly ? QPalette::Highlight : QPalette::Base));
        painter->drawRoundedRect(box, side / 6, side / 6);
        if (on || partly) {
            // The stroke grows with the box but never falls below 1.5: a side of 14 gives 1.75, a
            // side of 8 gives 1.5.
            painter->setPen(QPen(palette.color(QPalette::HighlightedText), qMax(1.5, side / 8), Qt::SolidLine,
                                 Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            // Maps fractions of the box to painter coordinates, so the mark keeps its proportions
            // at any size.
            const auto at = [&box, side](qreal x, qreal y) { return box.topLeft() + QPointF(x * side, y * side); };
            if (on) {
                QPainterPath mark(at(0.24, 0.52));
                mark.lineTo(at(0.42, 0.70));
                mark.lineTo(at(0.76, 0.32));
                painter->drawPath(mark);
            } else {
                painter->drawLine(at(0.26, 0.5), at(0.74, 0.5));
            }
        }
        painter->restore();
    }
};

} // namespace

// One colour, taken from root for its current colour group, serves all buttons below it; a
// button's own palette is not consulted.
void tintButtonIcons(QWidget* root) {
    if (!root)
        return;
    const QColor colour = root->palette().brush(root->palette().currentColorGroup(), QPalette::WindowText).color();
    const QList<QAbstractButton*> buttons = root->findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons)
        tintButton(button, colour);
}

QPalette lightPalette() {
    // Fusion's own palette is the light one on every desktop.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    // The factory hands over ownership of the style, which is needed only for its palette. Without
    // Fusion, a palette is derived from a light grey.
    return fusion ? fusion->standardPalette() : QPalette(QColor(239, 239, 239));
}

QPalette darkPalette() {
    QPalette palette;
    // Inactive equals Active, so the colours do not shift when the window loses focus; only the
    // disabled group may differ, as with text going from 0xe8e8e8 to 0x808080.
    const auto set = [&palette](QPalette::ColorRole role, QRgb active, QRgb disabled) {
        palette.setColor(QPalette::Active, role, QColor::fromRgb(active));
        palette.setColor(QPalette::Inactive, role, QColor::fromRgb(active));
        palette.setColor(QPalette::Disabled, role, QColor::fromRgb(disabled));
    };
    set(QPalette::Window, 0x2b2d30, 0x2b2d30);
    set(QPalette::WindowText, 0xe8e8e8, 0x808080);
    set(QPalette::Base, 0x1e1f22, 0x232427);
    set(QPalette::AlternateBase, 0x2b2d30, 0x2b2d30);
    set(QPalette::Text, 0xe8e8e8, 0x808080);
    set(QPalette::Button, 0x3c3f41, 0x35373a);
    set(QPalette::ButtonText, 0xe8e8e8, 0x808080);
    set(QPalette::BrightText, 0xffffff, 0xffffff);
    set(QPalette::Highlight, 0x3daee9, 0x4a4d50);
    set(QPalette::HighlightedText, 0x101010, 0x808080);
    set(QPalette::ToolTipBase, 0x1e1f22, 0x1e1f22);
    set(QPalette::ToolTipText, 0xe8e8e8, 0xe8e8e8);
    set(QPalette::PlaceholderText, 0x909090, 0x707070);
    set(QPalette::Link, 0x6cb6f0, 0x6a7a88);
    set(QPalette::LinkVisited, 0xb48ee8, 0x7a6a88);
    set(QPalette::Light, 0x4a4d50, 0x4a4d50);
    set(QPalette::Midlight, 0x3f4245, 0x3f4245);
    set(QPalette::Mid, 0x5a5d60, 0x5a5d60);
    set(QPalette::Dark, 0x18191b, 0x18191b);
    set(QPalette::Shadow, 0x0c0c0c, 0x0c0c0c);
    return palette;
}

QColor refusedBackground(const QPalette& palette) {
    return castOver(palette.color(QPalette::Base), kFailureRed, 0.35);
}

QColor editedBackground(const QPalette& palette) {
    return castOver(palette.color(QPalette::Base), palette.color(QPalette::Highlight), 0.25);
}

// Text takes a stronger cast than the backgrounds: 0xe8e8e8 becomes about (225, 117, 117), clearly
// red and still light enough for a dark base.
QColor failureTextColour(const QPalette& palette) {
    return castOver(palette.color(QPalette::Text), kFailureRed, 0.6);
}

QColor warningTextColour(const QPalette& palette) {
    return castOver(palette.color(QPalette::Text), kWarningAmber, 0.6);
}

// The comparison is exact and case-sensitive, so "dark" falls through to the desktop's palette.
void applyTheme(const QString& theme) {
    if (theme == QLatin1String("Light"))
        QApplication::setPalette(lightPalette());
    else if (theme == QLatin1String("Dark"))
        QApplication::setPalette(darkPalette());
    else
        QApplication::setPalette(QPalette()); // an empty palette gives the desktop's back
}

// The proxy gets a new instance of the current style, made by name, because it takes ownership of
// its base while setStyle() deletes the application's previous style. A second call would wrap the
// proxy's own style again, hence the flag.
void installReadableStyle() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Around the style in use, so the desktop's look stays apart from the indicators.
    QApplication::setStyle(new ReadableStyle(QStyleFactory::create(QApplication::style()->name())));
}
