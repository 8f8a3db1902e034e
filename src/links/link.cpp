/*
 * Reads a port from the settings store, using the fallback for anything outside 0..65535.
 */
#include "link.h"

#include <QSettings>

quint16 Link::storedPort(const QSettings &store, const QString &key, quint16 fallback)
{
    bool ok = false;
    const int port = store.value(key, fallback).toInt(&ok);
    return ok && port >= 0 && port <= 65535 ? quint16(port) : fallback;
}
