#ifndef BRINDLOW_APP_LOGREADER_H
#define BRINDLOW_APP_LOGREADER_H

#include "app/scripttextfile.h"

#include <QObject>

// Line-oriented reading of one text file for QML code: a file by name in the
// input folder of the settings ("path_script_input", default "./log").
class LogReader : public QObject
{
    Q_OBJECT

public:
    explicit LogReader(QObject *parent = nullptr);

    Q_INVOKABLE bool openLogFile(const QString &fileName);
    // The next line with its line break (CR LF reads as LF); "" at the end.
    Q_INVOKABLE QString readLine();
    Q_INVOKABLE QString readAll();
    Q_INVOKABLE bool atEnd();
    Q_INVOKABLE void closeLogFile();
    Q_INVOKABLE bool isLogOpen() const;

private:
    ScriptTextFile mFile;
};

#endif // BRINDLOW_APP_LOGREADER_H
