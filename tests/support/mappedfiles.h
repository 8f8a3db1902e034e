#ifndef BRINDLOW_TESTS_MAPPEDFILES_H
#define BRINDLOW_TESTS_MAPPEDFILES_H

#include <QByteArray>
#include <QFile>

// Whether this process maps a file whose path contains `part`: a library or
// plugin it has loaded, from /proc/self/maps.
inline bool mapsFile(const QByteArray &part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(part);
}

#endif // BRINDLOW_TESTS_MAPPEDFILES_H
