#ifndef BRINDLOW_APP_LOGWRITER_H
#define BRINDLOW_APP_LOGWRITER_H

#include "app/scripttextfile.h"

#include <QObject>

// Writing of one text file for QML code: a file by name in the output
// folder of the settings ("path_script_output", default "./log"), or at a
// full path or file URL (the script editor's "Save As").
class LogWriter : public QObject
{
    Q_OBJECT

public:
    explicit LogWriter(QObject *parent = nullptr);

    // Create or truncate; false while another file is open.
    Q_INVOKABLE bool openLogFile(const QString &fileName);
    Q_INVOKABLE bool openLogFileFullPath(const QString &filePath);
    // Appends `text` as UTF-8 and flushes it; false when no file is open or
    // the text did not all reach the file (a full disk).
    Q_INVOKABLE bool writeToLogFile(const QString &text);
    Q_INVOKABLE void closeLogFile();
    Q_INVOKABLE bool isLogOpen() const;

private:
    ScriptTextFile mFile;
};

#endif // BRINDLOW_APP_LOGWRITER_H
