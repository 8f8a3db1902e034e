#ifndef BRINDLOW_APP_SCRIPTTEXTFILE_H
#define BRINDLOW_APP_SCRIPTTEXTFILE_H

#include <QFile>
#include <QString>

// What the text-file reader and writer for QML share: the one file an object
// holds, the folders from the settings store, and the rules for names and
// paths that come from QML.
class ScriptTextFile
{
public:
    // The settings keys of the folders, and their default.
    static const QString inputFolderKey;
    static const QString outputFolderKey;
    static const QString defaultFolder;

    ScriptTextFile() = default;
    ~ScriptTextFile() { close(); }
    ScriptTextFile(const ScriptTextFile &) = delete;
    ScriptTextFile &operator=(const ScriptTextFile &) = delete;

    // Opens `fileName` in the folder the settings key names, creating the
    // folder when it is missing. Refuses a name that would leave the folder
    // ("..", a separator, an absolute path) and a second open while a file
    // is open.
    bool openInFolder(const QString &folderKey, const QString &fileName, QIODevice::OpenMode mode);
    // Opens a full path or a local file URL.
    bool openPath(const QString &pathOrUrl, QIODevice::OpenMode mode);
    void close();
    bool isOpen() const { return mFile.isOpen(); }
    QFile &file() { return mFile; }

    // A plain path for a path or a "file:" URL (decoded, so "%20" is a blank).
    static QString localPath(const QString &pathOrUrl);
    // True when `name` names a file inside its folder.
    static bool isPlainName(const QString &name);

private:
    QFile mFile;
};

#endif // BRINDLOW_APP_SCRIPTTEXTFILE_H
