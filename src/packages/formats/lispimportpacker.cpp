/*
 * Turns a script and the files named by its import lines into one LispBM body. pack finds the
 * import lines through LispText, has importBlob fetch the bytes for each, and passes the script
 * and the collected imports to LispBody. The first failure ends the work: fail reports it, and its
 * false comes back up as an empty body. The report callback is the only state kept between calls.
 */
#include "lispimportpacker.h"

#include "packages/formats/lisptext.h"
#include "packages/formats/packagefile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

LispImportPacker::LispImportPacker(Report report)
    : mReport(std::move(report))
{
}

QString LispImportPacker::packageHint()
{
    return tr("If you are importing from a package downloaded from the package store, you might need to "
              "update the package archive. That can be done from the RUXO Packages page.");
}

// Returns false in every case, so a caller can report and leave in one statement. With an empty
// callback the failure is silent, but still a failure.
bool LispImportPacker::fail(const QString &text) const
{
    if (mReport)
        mReport(tr("Append Imports"), text);
    return false;
}

QByteArray LispImportPacker::pack(const QString &code, const QString &editorPath, bool reduceLisp) const
{
    QList<LispImport> imports;
    // Line numbers are those of the text as written, reduced or not.
    const QStringList lines = code.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString path, tag;
        bool invalid = false;
        if (!LispText::importFromLine(lines.at(i), path, tag, invalid))
            continue;
        const int lineNumber = i + 1;
        if (invalid) {
            fail(tr("Line: %1: Invalid import tag.").arg(lineNumber));
            return {};
        }
        QByteArray blob;
        if (!importBlob(lineNumber, path, editorPath, reduceLisp, blob))
            return {};
        imports.append({tag, blob});
    }
    // The import lines stay in the script text; packing only adds their files behind it.
    const QString script = reduceLisp ? LispText::reduce(code) : code;
    return LispBody::pack(script.toUtf8(), imports);
}

bool LispImportPacker::importBlob(int lineNumber, QString path, const QString &editorPath, bool reduceLisp,
                                  QByteArray &blob) const
{
    bool fromPackage = false;
    QString name;
    if (path.startsWith(QLatin1String("pkg::"))) {
        path.remove(0, 5);
        const qsizetype at = path.indexOf(QLatin1Char('@'));
        // Below 1 covers both a missing "@" (-1) and an empty name (0). For "pkg::disp@lib/a.pkg"
        // the name becomes "disp" and the path "lib/a.pkg".
        if (at < 1)
            return fail(tr("Line: %1: Invalid import tag.").arg(lineNumber));
        name = path.left(at);
        path = path.mid(at + 1);
        fromPackage = true;
    } else if (path.startsWith(QLatin1String("pkg@"))) {
        path.remove(0, 4);
        fromPackage = true;
    }

    // If nothing is found beside the script, a relative path is resolved against the process's
    // current directory.
    QString file = editorPath + QLatin1Char('/') + path;
    if (!QFileInfo::exists(file))
        file = path;
    if (!QFileInfo::exists(file)) {
        return fail(tr("Line: %1: Imported file not found: %2. %3")
                        .arg(lineNumber)
                        .arg(QFileInfo(path).absoluteFilePath(), packageHint()));
    }

    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return fail(tr("Line: %1: Imported file cannot be opened.").arg(lineNumber));
    if (in.size() > maxImportFileSize)
        return fail(tr("Line: %1: Imported file is larger than 8 MiB.").arg(lineNumber));
    // The one byte over the limit tells a file of exactly 8 MiB, which is accepted, from a longer
    // one.
    const QByteArray bytes = in.read(maxImportFileSize + 1);
    if (bytes.size() > maxImportFileSize) // a file that grew, or reports no size
        return fail(tr("Line: %1: Imported file is larger than 8 MiB.").arg(lineNumber));

    if (fromPackage) {
        const LispBody::Split split = LispBody::unpack(PackageFile::read(bytes).lispData);
        // An empty name can only mean the "pkg@" form here, as the "pkg::" form was refused
        // without one.
        if (name.isEmpty()) {
            blob = split.code.toUtf8();
            return true;
        }
        // Names are compared with case, and the first of several equal names wins.
        for (const LispImport &import : split.imports) {
            if (import.name == name) {
                blob = import.data;
                return true;
            }
        }
        return fail(tr("Tag %1 not found in package %2. %3").arg(name, path, packageHint()));
    }

    const QString suffix = QFileInfo(file).suffix().toLower();
    // Blobs from packages have returned already and are never reduced. Other file types must pass
    // byte for byte, since decoding and cutting them as text would damage binary data. The suffix
    // was lowered, so "A.LBM" counts as source.
    if (reduceLisp && (suffix == QLatin1String("lbm") || suffix == QLatin1String("lisp")))
        blob = LispText::reduce(QString::fromUtf8(bytes)).toUtf8();
    else
        blob = bytes;
    return true;
}
