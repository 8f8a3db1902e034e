#ifndef BRINDLOW_VIRTUAL_VIRTUALRUXO_H
#define BRINDLOW_VIRTUAL_VIRTUALRUXO_H

#include "virtualcodeslots.h"
#include "virtualconfigs.h"
#include "virtualfilestore.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class Packet;
class QTimer;
class VByteArray;
class VirtualAudioStream;

// A motor controller simulated inside the application. It takes the framed
// byte stream a session would write to a transport and answers every request
// with a framed reply, as a controller on the other end of a link would: from
// the parameter files of the newest supported firmware, with zero realtime
// values, an in-memory file store, two code slots kept across runs in
// "virtual_ruxo" under the application data folder, and an audio stream.
class VirtualRuxo : public QObject
{
    Q_OBJECT

public:
    static constexpr char VIRTUAL_UUID[] = "VIRTUALRUXO1";
    static constexpr char hardwareName[] = "R6";
    static constexpr char firmwareName[] = "VIRTUAL";
    static constexpr int saveDelayMs = 1000;
    static constexpr int positionStreamIntervalMs = 50;

    explicit VirtualRuxo(QObject *parent = nullptr);
    ~VirtualRuxo() override;

    // Takes received bytes, split anywhere between frames; every complete
    // request is answered before this returns.
    void processData(const QByteArray &data);
    // Forgets a partly received frame; everything else survives a disconnect.
    void resetState();

    QString storageFolder() const { return mStorageFolder; }
    // The audio stream, for a clock of the caller's choosing.
    VirtualAudioStream *audioStream() const { return mAudio; }

Q_SIGNALS:
    // One complete framed reply, by value so that a queued connection can
    // carry it: the requester sees it on a later turn of the event loop.
    void dataToSend(QByteArray data);
    void rebooted();

private:
    void processPacket(const QByteArray &payload);
    void send(const QByteArray &payload);

    void loadMainConfigs();
    void loadCode();
    void scheduleSave();
    void saveCode();
    void updateCustomConfig();

    QByteArray firmwareVersionReply() const;
    QByteArray codeSlotCommand(int commandId, VByteArray &body);
    QByteArray terminalReply(const QByteArray &line) const;
    void reboot();
    void setDetect(VByteArray &body);

    Packet *mPacket = nullptr;
    QByteArray mUuid;
    int mFwMajor = 0;
    int mFwMinor = 0;
    VirtualConfigs mConfigs;
    VirtualCodeSlots mCode;
    VirtualFileStore mFiles;
    VirtualAudioStream *mAudio = nullptr;
    QPointer<QTimer> mPositionStream;
    QTimer *mSaveTimer = nullptr;
    bool mSavePending = false;
    QString mStorageFolder;
};

#endif // BRINDLOW_VIRTUAL_VIRTUALRUXO_H
