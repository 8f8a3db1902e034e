#ifndef BRINDLOW_PACKAGES_LISPREADBACK_H
#define BRINDLOW_PACKAGES_LISPREADBACK_H

#include "packages/formats/lispbody.h"

#include <QHash>
#include <QString>

class ReadBackPrompts;

// Saves what a code read-back found when the user wants its imports as
// files: the script as "From RUXO.lbm" (never over an existing file) and
// each import under the path its import line names, or "<tag>.bin". Every
// file stays inside the chosen folder and is written atomically.
class LispReadBack
{
public:
    static constexpr const char *codeFileName = "From RUXO.lbm";

    explicit LispReadBack(ReadBackPrompts &prompts);

    // Asks and saves. `path` becomes the saved script's canonical path.
    // False when an import file could not be written (what was written
    // before stays).
    bool saveImports(const LispBody::Split &split, QString &path);

    // Import tag to path of the script's valid import lines; a later line
    // with the same tag wins.
    static QHash<QString, QString> importPaths(const QString &code);
    // The file an import is saved to inside `dir`, or empty when its path
    // would leave the folder.
    static QString importFile(const QString &dir, const QString &name, const QHash<QString, QString> &paths);

private:
    ReadBackPrompts &mPrompts;
};

#endif // BRINDLOW_PACKAGES_LISPREADBACK_H
