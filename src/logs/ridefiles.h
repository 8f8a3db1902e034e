#ifndef BRINDLOW_LOGS_RIDEFILES_H
#define BRINDLOW_LOGS_RIDEFILES_H

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

class RuxoInterface;

// Where ride logs are found: the CSV files the bridge board's logger wrote
// to its card, and the CSV files in a folder of this device. Each log is a
// map {name, path, size} (a card path) or {name, url, size} (a file URL).
class RideFiles : public QObject
{
    Q_OBJECT
    // Why the last walk of the card is not the card's whole content (a
    // folder the board did not list, more entries than are read, a cancel);
    // empty when every folder answered in full.
    Q_PROPERTY(QString cardError READ cardError NOTIFY cardErrorChanged)

public:
    // Folders below the card's top level that are read (two).
    static constexpr int cardDepth = 2;

    explicit RideFiles(RuxoInterface *session, QObject *parent = nullptr);

    // Walks the connected board's card from "/" and returns its ride logs,
    // by name descending (they are named by date: the newest first). Blocks
    // while the board answers; empty when no link is open or the card
    // cannot be listed, and then `cardError` says so. At most
    // Commands::maxListEntries entries of the card are read, all folders
    // together; a cancel (Commands::fileBlockCancel) ends the walk.
    Q_INVOKABLE QVariantList cardLogs();
    QString cardError() const { return mCardError; }

    // The "*.csv" files of the folder `folderUrl` (a file URL), newest
    // first; folders are not entered.
    Q_INVOKABLE static QVariantList deviceLogs(const QString &folderUrl);

    // A list row: the name, "  ·  " and the size in whole kB.
    Q_INVOKABLE static QString rowText(const QString &name, double bytes);

Q_SIGNALS:
    void cardErrorChanged();

private:
    // How a walk of the card went so far.
    struct Walk
    {
        qsizetype budget = 0; // entries still to be read
        bool whole = true;    // every folder answered
        bool cut = false;     // entries were left unread
        bool cancelled = false;
    };
    void walkFolder(const QString &dir, int depth, Walk &walk, QVariantList &found);
    void setCardError(const QString &error);

    QPointer<RuxoInterface> mSession;
    QString mCardError;
};

#endif // BRINDLOW_LOGS_RIDEFILES_H
