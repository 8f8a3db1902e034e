#ifndef BRINDLOW_PACKAGES_LISPIMPORTPACKER_H
#define BRINDLOW_PACKAGES_LISPIMPORTPACKER_H

#include "packages/formats/lispbody.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <functional>

// Packs a script and the files its import lines name into a LispBM code
// body. An import is a plain file (tried next to the script, then as given),
// "pkg::name@file" (the import `name` of a package file's code) or
// "pkg@file" (a package file's script). Any failure is reported once and
// gives an empty body, so nothing is uploaded.
class LispImportPacker
{
    Q_DECLARE_TR_FUNCTIONS(LispImportPacker)

public:
    // Import files are refused above this size, before they are read.
    static constexpr qint64 maxImportFileSize = 8 * 1024 * 1024;

    using Report = std::function<void(const QString &title, const QString &text)>;
    explicit LispImportPacker(Report report);

    QByteArray pack(const QString &code, const QString &editorPath, bool reduceLisp) const;

    // The hint added to reports of imports from packages.
    static QString packageHint();

private:
    // The blob of one import line, or false after reporting why not.
    bool importBlob(int lineNumber, QString path, const QString &editorPath, bool reduceLisp,
                    QByteArray &blob) const;
    bool fail(const QString &text) const;

    Report mReport;
};

#endif // BRINDLOW_PACKAGES_LISPIMPORTPACKER_H
