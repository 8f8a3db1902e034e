#ifndef BRINDLOW_PACKAGES_LISPBODY_H
#define BRINDLOW_PACKAGES_LISPBODY_H

#include <QByteArray>
#include <QList>
#include <QString>

// One file packed behind a script, found by the script under its tag.
struct LispImport
{
    QString name;
    QByteArray data;
    bool operator==(const LispImport &) const = default;
};

// The LispBM code body of a code slot: [kind 0, u16][script][0][count,
// i16][per import: name, 0, offset i32, length i32][blobs, each 4-byte
// aligned from the byte after the kind, each with one 0 byte added].
class LispBody
{
public:
    // A table count outside 1..maxImports reads as no imports.
    static constexpr int maxImports = 499;

    // `code` is the script's bytes as they are sent (UTF-8).
    static QByteArray pack(const QByteArray &code, const QList<LispImport> &imports);

    struct Split
    {
        QString code;
        QList<LispImport> imports;
    };
    // The script and its imports of a body, with or without the kind field.
    // The script is the bytes before the first 0 byte; a damaged table gives
    // the imports that can be read.
    static Split unpack(const QByteArray &body);
};

#endif // BRINDLOW_PACKAGES_LISPBODY_H
