#ifndef BRINDLOW_TESTS_PACKAGEFIXTURE_H
#define BRINDLOW_TESTS_PACKAGEFIXTURE_H

#include "protocol/vbytearray.h"

#include <QByteArray>
#include <QList>
#include <utility>

// Package files as the tests need them: the tag, then (key, value) entries,
// compressed as a package file is. A length of -1 writes the value's own.
struct PackageFixture
{
    struct Entry
    {
        QByteArray key;
        QByteArray value;
        qint64 length = -1;
    };

    static QByteArray raw(const QList<Entry> &entries)
    {
        VByteArray data;
        data.append("RUXO Packet");
        data.append('\0');
        for (const Entry &e : entries) {
            data.append(e.key);
            data.append('\0');
            data.vbAppendUint32(quint32(e.length >= 0 ? e.length : e.value.size()));
            data.append(e.value);
        }
        return data;
    }
    static QByteArray file(const QList<Entry> &entries) { return qCompress(raw(entries)); }
};

#endif // BRINDLOW_TESTS_PACKAGEFIXTURE_H
