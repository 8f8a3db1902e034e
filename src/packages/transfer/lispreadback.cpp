/*
 * Turns a split read-back into files on disk, steered by the user's answers. saveImports() maps
 * the script's import tags to paths, then writes the script and after it the imports; importFile()
 * picks each target and refuses one outside the chosen folder. Declining to save or choosing no
 * folder counts as success, so false means that an import could not be written.
 */
#include "lispreadback.h"

#include "config/configutility.h"
#include "packages/formats/lisptext.h"
#include "packages/packageslog.h"
#include "packages/transfer/readbackprompts.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

LispReadBack::LispReadBack(ReadBackPrompts &prompts)
    : mPrompts(prompts)
{
}

QHash<QString, QString> LispReadBack::importPaths(const QString &code)
{
    QHash<QString, QString> paths;
    const QStringList lines = code.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        QString path, tag;
        bool invalid = false;
        if (LispText::importFromLine(line, path, tag, invalid) && !invalid)
            paths.insert(tag, path);
    }
    return paths;
}

QString LispReadBack::importFile(const QString &dir, const QString &name,
                                 const QHash<QString, QString> &paths)
{
    QString relative = name + QStringLiteral(".bin");
    const QString mapped = paths.value(name);
    // Absolute and package paths name no place inside the folder, so such an import falls back to
    // "<tag>.bin", as does a tag without an import line.
    if (!mapped.isEmpty() && !mapped.startsWith(QLatin1Char('/')) && !mapped.startsWith(QLatin1Char('\\')) &&
        !mapped.startsWith(QLatin1String("pkg::")) && !mapped.startsWith(QLatin1String("pkg@"))) {
        relative = mapped;
    }
    // Names and paths come from the board: the cleaned path must stay below
    // the chosen folder.
    const QString root = QDir::cleanPath(dir);
    const QString file = QDir::cleanPath(root + QLatin1Char('/') + relative);
    // The closing slash matters: with root "/a/b", "/a/bc/x" would pass a bare prefix test.
    // cleanPath() has already folded "..", so "../x" arrives here as "/a/x" and is refused.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!file.startsWith(prefix) || file.size() == prefix.size())
        return {};
    return file;
}

bool LispReadBack::saveImports(const LispBody::Split &split, QString &path)
{
    if (split.imports.isEmpty())
        return true;
    const bool save = mPrompts.askSaveImports(int(split.imports.size()));
    const QHash<QString, QString> paths = importPaths(split.code);
    if (!save)
        return true;
    const QString dir = mPrompts.chooseDirectory();
    if (dir.isEmpty())
        return true;

    const QString codeFile = QDir(dir).filePath(QLatin1String(codeFileName));
    // `path` changes only when the script was written here; with a file of that name present it
    // keeps the caller's value, and the imports are still saved.
    if (!QFileInfo::exists(codeFile) && ConfigUtility::writeFileAtomically(codeFile, split.code.toUtf8()))
        path = QFileInfo(codeFile).canonicalFilePath();

    for (const LispImport &import : split.imports) {
        const QString file = importFile(dir, import.name, paths);
        if (file.isEmpty()) {
            qCWarning(lcPackages) << "import" << import.name << "not saved: its path leaves the folder";
            continue;
        }
        // An import path may name subfolders, which have to exist before the write.
        QDir().mkpath(QFileInfo(file).absolutePath());
        if (QFileInfo::exists(file) && !mPrompts.askReplace(import.name))
            continue;
        if (!ConfigUtility::writeFileAtomically(file, import.data)) {
            mPrompts.showCritical(QStringLiteral("Save Import"), QStringLiteral("Could not open\n") + file +
                                                                     QStringLiteral("\nfor writing"));
            return false;
        }
    }
    return true;
}
