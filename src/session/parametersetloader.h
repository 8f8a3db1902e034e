#ifndef BRINDLOW_SESSION_PARAMETERSETLOADER_H
#define BRINDLOW_SESSION_PARAMETERSETLOADER_H

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class ConfigParams;
class FirmwareProbe;

// Replaces the motor, app and info parameter sets together from one
// parameter folder, so that their layout matches the controller's firmware.
// It sees only the three sets it fills; the session hears of a replacement
// through setsReplaced() and shows the dialogs.
class ParameterSetLoader : public QObject
{
    Q_OBJECT

public:
    static constexpr int fwReplyTimeoutMs = 4000;

    ParameterSetLoader(ConfigParams *mcConfig, ConfigParams *appConfig, ConfigParams *infoConfig,
                       QObject *parent = nullptr);

    ConfigParams *mcConfig() const { return mMc; }
    ConfigParams *appConfig() const { return mApp; }
    ConfigParams *infoConfig() const { return mInfo; }

    // Loads "parameters_mcconf.xml", "parameters_appconf.xml" and "info.xml"
    // of `configDir` (a folder name, not a path). The sets change only when
    // all three are there and read cleanly; otherwise false, nothing changed.
    bool configLoadDir(const QString &configDir);
    // Loads the folder serving this firmware version; false when none does.
    bool configLoad(int fwMajor, int fwMinor);
    // Loads the newest supported firmware's folder.
    bool configLoadLatest();
    // The same, put off until one of the three sets is first used or
    // loadPending() is called, whichever comes first; a folder loaded
    // before then replaces it. A first use of the info set reads that set
    // alone; the load stays pending for the other two. Announces no
    // replacement, as none of the sets has been seen yet.
    void configLoadLatestOnFirstUse();
    // Runs the load put off by configLoadLatestOnFirstUse(); nothing when
    // none waits. False when the folder did not load (the sets stay empty).
    bool loadPending();
    bool isLoadPending() const { return mLatestPending; }
    // Asks the controller for its version and makes the sets serve it;
    // `uuidRx` receives the controller's identifier (24 hex digits).
    bool configLoadCompatible(FirmwareProbe &probe, QString &uuidRx);

    // The (major, minor) versions the loaded info set lists as served.
    QList<QPair<int, int>> supportedFirmwarePairs() const;

Q_SIGNALS:
    void setsReplaced();
    void messageDialog(const QString &title, const QString &msg, bool isGood, bool richText);

private:
    // Reads the three files into scratch sets and takes them over when all
    // read cleanly; false (nothing changed) otherwise.
    bool readDir(const QString &configDir);
    static bool readFile(const QString &path, ConfigParams &into);
    static QString infoFile() { return QStringLiteral("/info.xml"); }
    // The newest supported firmware's folder, or empty.
    static QString latestFolder();
    bool loadPendingInfo();
    void dropPending();

    ConfigParams *mMc;
    ConfigParams *mApp;
    ConfigParams *mInfo;
    bool mLatestPending = false;
};

#endif // BRINDLOW_SESSION_PARAMETERSETLOADER_H
