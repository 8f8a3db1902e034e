#ifndef BRINDLOW_SOUND_LANTERNSOUNDS_H
#define BRINDLOW_SOUND_LANTERNSOUNDS_H

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class RuxoInterface;

// Tunes and sound clips on the bridge board's memory card, played there by
// its Tone Sequencer package without the phone: lists the card's "sounds"
// (clip files) and "tunes" folders, copies a prepared clip or a tune file
// onto the card, and starts or stops playing by sending the package's calls
// to the board's REPL, once in LispBM and once in Lua. The board is the
// device the link reaches: every request goes out with CAN forwarding held
// off for its own duration.
class LanternSounds : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("session/ruxointerface.h")
    Q_PROPERTY(RuxoInterface *ruxo READ ruxo WRITE setRuxo)

public:
    // The second call of a pair (the Lua one) follows the first this much later.
    static constexpr int lineSpacingMs = 600;

    explicit LanternSounds(QObject *parent = nullptr);
    ~LanternSounds() override;

    RuxoInterface *ruxo() const;
    void setRuxo(RuxoInterface *ruxo);

    // The playable files on the card as "sounds/<name>" and "tunes/<name>",
    // sorted. Of a card listing more than Commands::maxListEntries entries in
    // the two folders, those are read and `status` says so.
    Q_INVOKABLE QStringList list();
    Q_INVOKABLE bool upload(const QString &localPath);
    Q_INVOKABLE void play(const QString &path);
    Q_INVOKABLE void stop();
    // Where a clip prepared from `source` (a path or a local file URL) is
    // written before it is uploaded: the cache folder, a cleaned base name.
    Q_INVOKABLE QString stagingPath(const QString &source) const;
    // Where stagingPath puts clips: the application's cache folder.
    static QString stagingFolder();

    static QStringList playCommands(const QString &path);
    static QStringList stopCommands();

Q_SIGNALS:
    void error(const QString &message);
    void status(const QString &message);

private:
    class Lantern;
    // Holds forwarding off while it lives; null (after "Not connected.")
    // without a connected session.
    std::unique_ptr<Lantern> toLantern();
    void sendLines(const QStringList &lines);
    bool friendRefuses();

    QPointer<RuxoInterface> mRuxo;
};

#endif // BRINDLOW_SOUND_LANTERNSOUNDS_H
