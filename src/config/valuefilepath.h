#ifndef BRINDLOW_CONFIG_VALUEFILEPATH_H
#define BRINDLOW_CONFIG_VALUEFILEPATH_H

#include <QObject>
#include <QString>
#include <QUrl>

// The path a configuration page saves a value file to or loads it from, for
// what a file dialog returned: a "file:" URL becomes its local path (so "%20"
// and "#" in folder names work), a "content:" URI and a plain path stay as
// they are. Empty means there is nothing to save to or load from.
class ValueFilePath : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // As loadPath(), with ".xml" appended unless the path ends with it (any
    // case) or is a "content:" URI.
    Q_INVOKABLE static QString savePath(const QString &chosen);
    Q_INVOKABLE static QString loadPath(const QString &chosen);

    // The folder the save and open dialogs start in: the documents folder,
    // or the home folder where there is none (a dialog started in a missing
    // folder lists the working folder's files under the missing one's name,
    // and saving there fails).
    Q_INVOKABLE static QUrl startFolder();
};

#endif // BRINDLOW_CONFIG_VALUEFILEPATH_H
