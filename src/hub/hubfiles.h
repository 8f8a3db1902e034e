#ifndef BRINDLOW_HUB_HUBFILES_H
#define BRINDLOW_HUB_HUBFILES_H

#include <QByteArray>
#include <QString>

// Writing the hub folder's files: keys and pairings are secrets, readable
// by the owner only from before the first byte is written.
namespace HubFiles {

// Creates `path` and its missing parents; `path` itself is made (or made
// again) owner-only, 0700.
bool makeOwnerOnlyFolder(const QString &path);

// Why writeSecret() failed.
enum class WriteError {
    None,
    Open,     // the file could not be created
    Restrict, // it could not be made owner-only
    Write,    // a write or the final rename failed
};

// Replaces `path` atomically with `data`, the new file 0600 before anything
// is written. False when the file could not be restricted or written; the
// old file then stays as it was, and `error` (when given) says which step
// failed.
bool writeSecret(const QString &path, const QByteArray &data, WriteError *error = nullptr);

} // namespace HubFiles

#endif // BRINDLOW_HUB_HUBFILES_H
