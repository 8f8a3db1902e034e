/*
 * Every exchange with the board runs under a Lantern object from toLantern(), which returns null
 * after reporting the lack of a connection. Listing and uploading hold that object in an inner
 * block, so their closing messages go out once forwarding has been given back. Playing and
 * stopping send nothing themselves: sendLines() starts one timer per line, and each timer takes
 * its own Lantern when it fires. The clip suffix ties the parts together, choosing the card folder
 * on upload, the filter on listing and the call that plays a file.
 */
#include "lanternsounds.h"

#include "commands/commands.h"
#include "commands/friendrights.h"
#include "session/canforwarding.h"
#include "session/ruxointerface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

const QString soundsFolder = QStringLiteral("sounds");
const QString tunesFolder = QStringLiteral("tunes");
const QString clipSuffix = QStringLiteral(".brdaudio");
const QString tuneSuffix = QStringLiteral(".brdtune");

// A card's file name is a plain name: nothing that reaches another folder.
bool plainName(const QString &name)
{
    // Names come from the board and are joined to a folder by plain concatenation, so both kinds
    // of slash are refused. "a..b.brdtune" passes, since only the exact names "." and ".." are
    // barred.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

} // namespace

// The session's nesting override with forwarding off: the same bytes as
// switching forwarding off and back, but the session keeps its handshake.
class LanternSounds::Lantern
{
public:
    // Dereferences ruxo at once, so the caller must have checked it, as toLantern() does.
    explicit Lantern(RuxoInterface *ruxo)
        : mScope(*ruxo->canForwarding(), false, -1)
    {
    }

private:
    CanForwarding::Scope mScope;
};

LanternSounds::LanternSounds(QObject *parent)
    : QObject(parent)
{
}

LanternSounds::~LanternSounds() = default;

RuxoInterface *LanternSounds::ruxo() const
{
    return mRuxo.data();
}

void LanternSounds::setRuxo(RuxoInterface *ruxo)
{
    // The session is not owned; the QPointer turns null when it is destroyed, which is why the
    // methods test it again.
    mRuxo = ruxo;
}

std::unique_ptr<LanternSounds::Lantern> LanternSounds::toLantern()
{
    if (!mRuxo || !mRuxo->isPortConnected()) {
        Q_EMIT error(tr("Not connected."));
        return nullptr;
    }
    return std::make_unique<Lantern>(mRuxo.data());
}

QStringList LanternSounds::list()
{
    QStringList files;
    bool anyEntry = false;
    bool cut = false;
    bool unanswered = false;
    {
        const std::unique_ptr<Lantern> lantern = toLantern();
        if (!lantern)
            return {};
        // A separate copy keeps both folders on one session even if setRuxo() is called in
        // between, and lets the loop stop if that session is destroyed.
        const QPointer<RuxoInterface> session = mRuxo;
        // The two folders together take no more entries than one listing.
        qsizetype budget = Commands::maxListEntries;
        for (const QString &folder : {soundsFolder, tunesFolder}) {
            if (!session)
                break;
            // The first folder used up the whole allowance, so the second is not asked and the
            // list counts as cut.
            if (budget <= 0) {
                cut = true;
                break;
            }
            const QString suffix = folder == soundsFolder ? clipSuffix : tuneSuffix;
            const Commands::FileListing listing = session->commands()->fileBlockListFolder(folder, budget);
            // A board that does not answer says nothing of what its card
            // holds; the other folder would only wait as long again.
            if (!listing.answered && !listing.cut) {
                unanswered = true;
                break;
            }
            // Folders and files with other suffixes use up the allowance too: after 3 entries of
            // any kind in the first folder, the second may return 3 fewer than the maximum.
            budget -= listing.entries.size();
            cut = cut || listing.cut;
            // Counts entries before filtering, so a card with only unrelated files gives an empty
            // list but no "Nothing on the card" error.
            anyEntry = anyEntry || !listing.entries.isEmpty();
            for (const FILE_LIST_ENTRY &entry : listing.entries) {
                if (!entry.isDir && plainName(entry.name) && entry.name.endsWith(suffix, Qt::CaseInsensitive))
                    files << folder + QLatin1Char('/') + entry.name;
            }
        }
    }
    // At most one message goes out, the gravest first. Files already gathered from the first
    // folder are still returned when the second does not answer.
    if (unanswered)
        Q_EMIT error(tr("Could not read the Lantern's card: the board did not answer."));
    else if (!anyEntry)
        Q_EMIT error(tr("Nothing on the card under sounds/ or tunes/ -- or no card, or not a Lantern."));
    else if (cut)
        Q_EMIT status(Commands::listCutText(Commands::maxListEntries));
    std::sort(files.begin(), files.end());
    return files;
}

QString LanternSounds::stagingPath(const QString &source) const
{
    const QUrl url(source);
    // Text that is not a local file URL is still percent-decoded, so "my%20horn.mp3" becomes "my
    // horn.mp3" and ends up as "my_horn.brdaudio".
    const QString path = url.isLocalFile() ? url.toLocalFile() : QUrl::fromPercentEncoding(source.toUtf8());
    static const QRegularExpression outside(QStringLiteral("[^A-Za-z0-9._-]"));
    // Drops only the last suffix: "beep.v2.mp3" gives "beep.v2". A name such as ".mp3" leaves
    // nothing, hence the fallback below.
    QString name = QFileInfo(path).completeBaseName();
    name.replace(outside, QStringLiteral("_"));
    if (name.isEmpty())
        name = QStringLiteral("sound");
    const QString folder = stagingFolder();
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + clipSuffix;
}

QString LanternSounds::stagingFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

bool LanternSounds::upload(const QString &localPath)
{
    const QUrl url(localPath);
    // Unlike stagingPath(), a plain path is used exactly as given, with no percent-decoding.
    const QString path = url.isLocalFile() ? url.toLocalFile() : localPath;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Q_EMIT error(tr("Could not open %1.").arg(path));
        return false;
    }
    const QByteArray bytes = file.readAll();
    const QString name = QFileInfo(path).fileName();
    // Whatever lacks the clip suffix goes to the tunes folder, where list() shows only names
    // ending in the tune suffix.
    const QString folder = name.endsWith(clipSuffix, Qt::CaseInsensitive) ? soundsFolder : tunesFolder;

    bool ok = false;
    {
        const std::unique_ptr<Lantern> lantern = toLantern();
        if (!lantern)
            return false;
        mRuxo->commands()->fileBlockMkdir(folder); // it may exist already
        // The session is tested again after the mkdir call; if it has gone, ok stays false and the
        // failure is reported below.
        ok = mRuxo && mRuxo->commands()->fileBlockWrite(folder + QLatin1Char('/') + name, bytes);
    }
    if (ok)
        Q_EMIT status(tr("Saved %1 to the Lantern's card.").arg(name));
    else
        Q_EMIT error(tr("Could not write %1 to the Lantern's card.").arg(name));
    return ok;
}

QStringList LanternSounds::playCommands(const QString &path)
{
    QString clean = path;
    // The path ends up inside a quoted string in both languages, so backslashes become slashes and
    // quotes are removed; neither can then end the string early or start an escape.
    clean.replace(QLatin1Char('\\'), QLatin1Char('/'));
    clean.remove(QLatin1Char('"'));
    if (clean.endsWith(clipSuffix, Qt::CaseInsensitive))
        return {QStringLiteral("(tone-seq-play-audio \"%1\")").arg(clean),
                QStringLiteral("tone_seq_play_audio(\"%1\")").arg(clean)};
    return {QStringLiteral("(tone-seq-play \"%1\")").arg(clean),
            QStringLiteral("tone_seq_play(\"%1\")").arg(clean)};
}

QStringList LanternSounds::stopCommands()
{
    return {QStringLiteral("(tone-seq-stop)"), QStringLiteral("tone_seq_stop()")};
}

bool LanternSounds::friendRefuses()
{
    // Without a connection this returns false, so the caller goes on and toLantern() reports the
    // missing connection instead.
    if (mRuxo && mRuxo->isPortConnected() && mRuxo->isHubFriend()) {
        Q_EMIT error(FriendRights::refusal(FriendRights::OwnerOnly::Tunes));
        return true;
    }
    return false;
}

void LanternSounds::sendLines(const QStringList &lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Parented to this object, so lines still waiting are dropped when it is destroyed. The
        // first line has a delay of 0 ms and the second 600 ms, so even the first leaves from the
        // event loop after the caller returns.
        auto *timer = new QTimer(this);
        timer->setObjectName(QStringLiteral("lineTimer"));
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, [this, timer, line = lines.at(i)] {
            // Deleted later because the timer is still emitting the signal that runs this lambda.
            timer->deleteLater();
            const std::unique_ptr<Lantern> lantern = toLantern();
            if (lantern)
                mRuxo->commands()->lispSendReplCmd(line);
        });
        timer->start(int(i) * lineSpacingMs);
    }
}

void LanternSounds::play(const QString &path)
{
    if (friendRefuses())
        return;
    sendLines(playCommands(path));
    QString name = path;
    // QFileInfo splits on backslashes only on Windows, so they are turned into slashes before the
    // file name is taken.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    Q_EMIT status(tr("Playing %1 on the Lantern.").arg(QFileInfo(name).fileName()));
}

void LanternSounds::stop()
{
    if (friendRefuses())
        return;
    sendLines(stopCommands());
    Q_EMIT status(tr("Stopped."));
}
