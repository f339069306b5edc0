#pragma once

#include <QString>

// Positions of the children of a catalog <device> entry.
enum CatalogPosition { CatalogId = 0, CatalogFamily = 1, CatalogGroup = 2, CatalogImage = 3, CatalogDesc = 4 };

// Text of child `position` of the entry whose id is `code`; empty when nothing matches.
// Thread-safe: the catalog resource is parsed once and the result shared read-only.
QString catalogValue(const QString& code, int position);
// The same lookup on a fresh parse of the resource; what the cached lookup must always agree with.
QString catalogValueUncached(const QString& code, int position);

inline QString catalogFamily(const QString& code) {
    return catalogValue(code, CatalogFamily);
}
inline QString catalogGroup(const QString& code) {
    return catalogValue(code, CatalogGroup);
}
inline QString catalogImage(const QString& code) {
    return catalogValue(code, CatalogImage);
}
inline QString catalogDescription(const QString& code) {
    return catalogValue(code, CatalogDesc);
}

bool isSerialBridgeDevice(const QString& code);
bool isXPortBridge(const QString& code);
bool isPowerSupplyRecovery(const QString& code);
bool isPlix(const QString& code);
bool isBeamlineRecovery(const QString& code);
bool isZolq(const QString& code);
bool isPinwellTester(const QString& code);
bool isTormaBi1K5(const QString& code);
bool isPowerSupplyFamily(const QString& code);
bool isBeamlineFamily(const QString& code);
bool isCurrentTransducerFamily(const QString& code);
