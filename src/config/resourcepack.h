#ifndef BRINDLOW_CONFIG_RESOURCEPACK_H
#define BRINDLOW_CONFIG_RESOURCEPACK_H

#include <QByteArray>
#include <QString>

// A resource pack ("rcc -binary" file) downloaded from the release site or
// stored in the application data folder. QResource::registerResource()
// checks the header only: a pack whose tree points outside the file
// registers and then crashes the first listing of its folders. Every pack
// from outside is therefore walked here, whole, before it is registered.
class ResourcePack
{
public:
    // A pack is read whole to be walked; none of ours comes near this.
    static constexpr qint64 maxPackBytes = 256 * 1024 * 1024;

    // Walks the whole tree of the pack in `bytes`: the header, every node
    // reachable from the root (each reached once, so no cycles), every name,
    // child range and data length inside the file. False with a reason in
    // `why` when anything lies outside or the format is unknown.
    static bool check(const QByteArray &bytes, QString *why = nullptr);
    // check() on the file at `path`.
    static bool checkFile(const QString &path, QString *why = nullptr);
    // Registers the pack at `path` under `mapRoot` once it passed
    // checkFile(); a pack that fails is not registered and the reason is
    // logged. The path is unregistered first, so a call registers it once.
    static bool registerChecked(const QString &path, const QString &mapRoot = QString());
};

#endif // BRINDLOW_CONFIG_RESOURCEPACK_H
