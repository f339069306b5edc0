/*
 * Turns the text of a failure line into a cause and a next step by trying regular expressions in
 * order. The table is built once, on the first lookup, and failureAdvice returns a copy of the
 * advice in the first row that matches. A line that ends with the sentence about a bridge set back
 * is first cut down to its cause and looked up again. The patterns repeat the wording of the
 * messages, so a reworded message can lose its advice until its pattern follows.
 */
#include "firmware/failureadvice.h"

#include <QRegularExpression>

#include <vector>

namespace firmware {

namespace {

// One table entry: the pattern a trimmed line is tested with, and the advice handed out on a
// match.
struct Row {
    QRegularExpression line;
    FailureAdvice advice;
};

// The texts are read as UTF-8 because some hold characters outside ASCII, such as the ellipsis
// after the DSP file names. A pattern with a syntax error does not stop the program; it matches
// nothing, so its row is passed over.
Row row(const char* pattern, const char* cause, const char* action) {
    return Row{QRegularExpression(QString::fromUtf8(pattern)),
               FailureAdvice{QString::fromUtf8(cause), QString::fromUtf8(action)}};
}

// The first row whose pattern matches decides: the specific lines come before the general ones they share a
// beginning with.
const std::vector<Row>& rows() {
    // A match may start anywhere in the line, so ^ ties a pattern to the beginning; the two rows
    // about the bridge's state leave it out because a cause stands before their text. A closing $
    // demands the exact end, and rows without it accept a varying tail, such as the reason after
    // "CRITICAL: error in file opening, ". Order matters where patterns overlap: "CRITICAL: update
    // error: Timeout Error!" also fits the general update error row, and if that came first, a
    // time-out would get the advice to check the file's model.
    static const std::vector<Row> table{
        row(R"(^Device Unconnected! exit\.\.\.$)", "the device did not accept the connection",
            "check its address, power and cable; scan again"),
        row(R"(^(CRITICAL: socket error, |Please check that your device is connected and try again\.\.\.$))",
            "the connection for the firmware could not be made, or broke during the installation",
            "check its address, power and cable; scan again"),
        row(R"(^No response from device$)", "it accepted the connection but did not say its version",
            "scan again; power the device off and on"),
        row(R"(^ERROR: The reply to \S+ is longer than \d+ bytes!$)",
            "the device answered a query with no line end in 256 bytes",
            "check that the address is the instrument's; power it off and on"),
        row(R"(^CRITICAL: module is in ON mode!)", "the power supply's output is on",
            "switch the output off, then update again"),
        row(R"(^(CRITICAL: the DC link voltage |WARNING: there are some errors reading DC link voltage\.))",
            "a PLIX with too high, or unreadable, DC link", "let the DC link discharge, then update again"),
        row(R"(^CRITICAL: error in file (opening|reading), )",
            "the firmware file could not be read: moved, removed or not readable", "choose the file again"),
        row(R"(^CRITICAL: Packet transmitted with erros$)", "the connection broke while the file was sent",
            "check the cable; update again"),
        row(R"(^CRITICAL: update error: Timeout Error!$)",
            "the device's update took longer than the time-out; nothing more was sent to it after that",
            "raise \"Update Timeout\" in Settings, update again"),
        row(R"(^CRITICAL: update error: )", "the power supply refused the firmware, for the reason it gives",
            "check that the file is made for this model; update again"),
        row(R"(^ERROR: Unexpected Error$)", "a power supply's update failed; the line before it says why",
            "see the line before it"),
        row(R"(^ERROR: (No response from the device!|Device unconnected)$)",
            "a beamline instrument or the ZOLQ did not answer; its flash may be left partly written",
            "check its power and cable; update it again until it succeeds"),
        row(R"(^ERROR: The device refused )", "a beamline instrument or the ZOLQ did not take what was sent",
            "check the file is for this model; update again"),
        row(R"(^ERROR: The file holds no S1, S2 or S3 record)", "the file holds nothing to program",
            "choose the file made for this model"),
        row(R"(^ERROR: Current Transdurers are not supported!)", "current transducers take no firmware update",
            "leave them out of the batch"),
        row(R"(^ERROR: Unrecognized device family!$)", "the device's model belongs to no family that is updated",
            "leave it out of the batch"),
        row(R"(^ERROR: .+ is being updated by process \d+( \(.*\))?!$)",
            "another update of the device runs, from the window or kelvora-cli; nothing was sent",
            "wait for it to end"),
        row(R"(^ERROR: The update lock of .+ cannot be taken in .+!$)",
            "the device's lock file cannot be made in the runtime folder; nothing was sent",
            "check that $XDG_RUNTIME_DIR (or the temporary folder) exists and is yours"),
        row(R"(^ERROR: wrong Firmware!$)", "a DSP file whose path names neither DSP",
            "use the file named Luma_Driver_Communication_DSP… or Luma_Driver_Control_DSP…"),
        row(R"(^ERROR: .+ is not a usable DSP HEX file \(.*\))",
            "the HEX file is damaged, holds no data, has data outside the DSP's flash or records that disagree; "
            "nothing was sent",
            "get the file again"),
        row(R"(^ERROR: Parsing Failed!$)", "the HEX file changed during the run and no longer passes the check",
            "nothing was erased; update again with a file that stays put"),
        row(R"(^ERROR: address are outside the programmable address range$)",
            "the HEX file holds data outside the DSP's flash: it is not made for this DSP",
            "get the file made for this DSP"),
        row(R"(^ERROR: Flash Erase failed!$)",
            "the DSP did not answer the erase: with the built-in boot image a real DSP never does",
            "set the maker's boot image in Settings, reset the DSP, update again"),
        row(R"(^ERROR: Bootloader File not found!$)", "the \"DSP boot image\" of the settings cannot be read",
            "choose the file again"),
        row(R"(^ERROR: (Connection to port 9999 failed!$|Bridge setup failed, ))",
            "the bridge's setup port cannot be reached, or its setup mode did not take the password or went "
            "silent",
            "check the bridge's power and address; set the bridge's password in Settings"),
        row(R"(^ERROR: (Connection to port (30704|10001) failed!|Connection Failed!!)$)",
            "the bridge's pin control or serial channel cannot be reached",
            "check the bridge's power and address; update again"),
        row(R"(^ERROR: GPIO not configured correctly!$)", "the bridge's pins did not take the programming mode",
            "power the bridge off and on; update again"),
        row(R"(^ERROR: autobaud failed!$)", "the DSP did not answer through the bridge in programming mode",
            "power the instrument off and on; update again"),
        row(R"(^ERROR: Connection lost while writing!$)",
            "the connection broke while the DSP was written: it is left partly written and does not start",
            "update the DSP again"),
        row(R"( The bridge is set back to \d+ baud with both DSPs in normal operation\.$)",
            "the run failed for the cause before it; the instrument behind the bridge answers again",
            "mend the cause, update the DSP again"),
        row(R"( (The bridge is back at \d+ baud, but its pins could not be set back: |Both DSPs are back in normal )"
            R"(operation, but the bridge could not be set back to |The bridge could not be set back: ))",
            "the run failed and the bridge did not take its normal speed or pins back",
            "do what the line says (its setup menu on port 9999, or power it off and on), then update again"),
        row(R"(^ERROR: Update stopped, the (window is closing|program was interrupted)!$)",
            "the update was stopped before it ended (the window closed, or Ctrl-C or SIGTERM to kelvora-cli): the "
            "firmware may be left partly written",
            "update the device again"),
        row(R"(^ERROR: The update ended without a verdict!$)",
            "the update ended without saying whether it worked, so it counts as failed",
            "update the device again; if it happens again, report it"),
    };
    return table;
}

} // namespace

std::optional<FailureAdvice> failureAdvice(const QString& line) {
    // Patterns anchored with ^ would fail on leading white space, so it is removed before any
    // test.
    const QString trimmed = line.trimmed();
    // A serial-bridge run that failed once the bridge was slowed ends with its cause, then how the bridge was left:
    // set back, the cause is what to mend.
    static const QRegularExpression setBack(
        QStringLiteral(" The bridge is set back to \\d+ baud with both DSPs in normal operation\\.$"));
    // For "ERROR: autobaud failed! The bridge is set back to 9600 baud with both DSPs in normal
    // operation." the cut leaves "ERROR: autobaud failed!", which has its own row. Without the
    // cut, the $ of that row would fail and the general set-back row would answer instead. The
    // pattern begins with a space, so the cut takes that away too.
    if (const QRegularExpressionMatch match = setBack.match(trimmed); match.hasMatch()) {
        // The recursion ends because each cut removes at least that sentence. A cause with no row
        // of its own falls through to the table with the whole line, where the set-back row still
        // gives general advice.
        if (std::optional<FailureAdvice> cause = failureAdvice(trimmed.left(match.capturedStart())))
            return cause;
    }
    // A line saying that the bridge could not be set back is not cut, so its cause stays in front.
    // Rows that demand the line's end right after the cause fail on it, and the search can go on
    // to the row for that state, near the end of the table.
    for (const Row& candidate : rows()) {
        if (candidate.line.match(trimmed).hasMatch())
            return candidate.advice;
    }
    // An ordinary log line ends here, and so does an empty one, since no pattern matches empty
    // text.
    return std::nullopt;
}

} // namespace firmware
