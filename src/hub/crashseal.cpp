/*
 * Makes, keeps and reads a P-256 private scalar in a file, and derives the public point from it as
 * hex. The public calls that touch the key first go through storedKeyPath(), which may move an
 * older file to its new place. ensureOwnerKey() is the one that creates a key; privateScalar()
 * reads it back after checking permissions and length, and ownerPublicHex() builds on that, so
 * both return empty while no key file exists. Buffers holding the scalar are overwritten as soon
 * as they have served.
 */
#include "crashseal.h"

#include "hub/hubfiles.h"
#include "hub/hubidentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <mbedtls/platform_util.h>

#include <array>
#include <cstdio>

namespace {

const QString keyFileName = QStringLiteral("crash_owner.key");
constexpr char personalisation[] = "brindlow crash sealkey"; // 22 characters
static_assert(sizeof(personalisation) - 1 == 22);

QString tr(const char *text)
{
    return QCoreApplication::translate("CrashSeal", text);
}

bool fail(QString *error, const QString &text)
{
    // The constant false lets functions returning bool end with `return fail(...)`; those
    // returning data ignore it and return an empty value.
    if (error)
        *error = text;
    return false;
}

// A seeded CTR-DRBG and its entropy source, freed together.
struct Drbg
{
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    bool seeded = false;

    Drbg()
    {
        // Both contexts are initialised before the seeding, so the destructor can free them even
        // when seeding fails. Users have to check `seeded` first.
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
        seeded = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy,
                                       reinterpret_cast<const unsigned char *>(personalisation),
                                       sizeof(personalisation) - 1) == 0;
    }
    ~Drbg()
    {
        // The generator refers to the entropy context as its source, so it is freed before it.
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }
    // A copy would free the same contexts twice.
    Drbg(const Drbg &) = delete;
    Drbg &operator=(const Drbg &) = delete;
};

// The P-256 group with a scalar and a point, freed together.
struct Curve
{
    mbedtls_ecp_group group;
    mbedtls_mpi d;
    mbedtls_ecp_point q;
    bool loaded = false;

    Curve()
    {
        mbedtls_ecp_group_init(&group);
        mbedtls_mpi_init(&d);
        mbedtls_ecp_point_init(&q);
        loaded = mbedtls_ecp_group_load(&group, MBEDTLS_ECP_DP_SECP256R1) == 0;
    }
    ~Curve()
    {
        mbedtls_ecp_point_free(&q);
        // mbedtls_mpi_free() also overwrites the number, so the private scalar does not linger in
        // freed memory.
        mbedtls_mpi_free(&d);
        mbedtls_ecp_group_free(&group);
    }
    Curve(const Curve &) = delete;
    Curve &operator=(const Curve &) = delete;
};

// A new scalar in `out`; false when any step failed.
bool generateScalar(std::array<unsigned char, CrashSeal::scalarBytes> &out)
{
    Drbg random;
    Curve curve;
    // The chain stops at the first failure, so an unseeded generator or an unloaded group is not
    // used. The scalar is written big-endian and padded with leading zeros, so even a small one
    // fills the 32 bytes that privateScalar() insists on.
    return random.seeded && curve.loaded &&
           mbedtls_ecp_gen_keypair(&curve.group, &curve.d, &curve.q, mbedtls_ctr_drbg_random, &random.drbg) ==
               0 &&
           mbedtls_mpi_write_binary(&curve.d, out.data(), out.size()) == 0;
}

} // namespace

QString CrashSeal::keyPath()
{
    return HubIdentity::directory() + u'/' + keyFileName;
}

QString CrashSeal::legacyKeyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u'/' + keyFileName;
}

QString CrashSeal::storedKeyPath()
{
    // Keys made before the key moved into the owner-only hub folder follow
    // it there in one rename. Where that cannot be (another file system),
    // the key is read where it is.
    const QString path = keyPath();
    const QString legacy = legacyKeyPath();
    // A key at the new place wins and an old one beside it stays untouched. With neither present
    // the new place is returned, which is where ensureOwnerKey() then creates the key.
    if (QFileInfo::exists(path) || !QFileInfo::exists(legacy))
        return path;
    if (HubFiles::makeOwnerOnlyFolder(QFileInfo(path).absolutePath()) &&
        std::rename(QFile::encodeName(legacy).constData(), QFile::encodeName(path).constData()) == 0)
        return path;
    return legacy;
}

bool CrashSeal::ensureOwnerKey(QString *error)
{
    const QString path = storedKeyPath();
    // An existing file is never replaced: reports sealed to its public point could no longer be
    // opened with a new key.
    if (QFileInfo::exists(path))
        return true;
    // Owner-only: the folder holds nothing anybody else may list or open.
    if (!HubFiles::makeOwnerOnlyFolder(QFileInfo(path).absolutePath()))
        return fail(error, tr("Could not create %1").arg(path));

    std::array<unsigned char, scalarBytes> scalar{};
    const bool made = generateScalar(scalar);
    // This is a deep copy, so the array can be wiped at once, whether or not the generation
    // succeeded.
    QByteArray bytes(reinterpret_cast<const char *>(scalar.data()), scalarBytes);
    mbedtls_platform_zeroize(scalar.data(), scalar.size());
    if (!made) {
        mbedtls_platform_zeroize(bytes.data(), size_t(bytes.size()));
        return fail(error, tr("Could not generate an owner key"));
    }

    // Atomically and owner-only from the first byte: a half-written or
    // empty file would count as a key and block pairing for good.
    HubFiles::WriteError why = HubFiles::WriteError::None;
    const bool written = HubFiles::writeSecret(path, bytes, &why);
    mbedtls_platform_zeroize(bytes.data(), size_t(bytes.size()));
    if (written)
        return true;
    if (why == HubFiles::WriteError::Restrict)
        return fail(error, tr("Could not restrict the key file's permissions"));
    return fail(error, tr("Could not create %1").arg(path));
}

// The caller owns the returned secret and should wipe it after use, as ownerPublicHex() does.
QByteArray CrashSeal::privateScalar(QString *error)
{
    const QString path = storedKeyPath();
    if (!QFileInfo::exists(path)) {
        fail(error, tr("No owner key. Create one with --crashOwnerKey."));
        return {};
    }
    constexpr auto shared =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // One shared bit is enough to refuse: mode 0640 has ReadGroup set and fails, 0600 passes.
    if (QFile::permissions(path) & shared) {
        fail(error, tr("%1 is readable by more than its owner; chmod 600 it").arg(path));
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, tr("Could not read %1").arg(path));
        return {};
    }
    // One byte more than a key tells a longer file from a key.
    QByteArray bytes = file.read(scalarBytes + 1);
    file.close();
    if (bytes.size() != scalarBytes) {
        // A file of the wrong length may still hold key material, so what was read is wiped too.
        mbedtls_platform_zeroize(bytes.data(), size_t(bytes.size()));
        fail(error, tr("%1 is not a 32-byte key").arg(path));
        return {};
    }
    return bytes;
}

QString CrashSeal::ownerPublicHex(QString *error)
{
    QByteArray scalar = privateScalar(error);
    if (scalar.isEmpty())
        return {};

    std::array<unsigned char, pointBytes> point{};
    size_t length = 0;
    bool derived = false;
    {
        Curve curve;
        Drbg random; // the point multiplication blinds with it
        // mbedtls_ecp_mul() rejects a scalar that is zero or not below the group order, so 32
        // bytes that are no key end in the error below. The uncompressed point is one format byte
        // plus 32 bytes each for X and Y: 1 + 32 + 32 = 65, which gives 130 hex digits.
        derived =
            curve.loaded && random.seeded &&
            mbedtls_mpi_read_binary(&curve.d, reinterpret_cast<const unsigned char *>(scalar.constData()),
                                    size_t(scalar.size())) == 0 &&
            mbedtls_ecp_mul(&curve.group, &curve.q, &curve.d, &curve.group.G, mbedtls_ctr_drbg_random,
                            &random.drbg) == 0 &&
            mbedtls_ecp_point_write_binary(&curve.group, &curve.q, MBEDTLS_ECP_PF_UNCOMPRESSED, &length,
                                           point.data(), point.size()) == 0 &&
            length == size_t(pointBytes);
    }
    mbedtls_platform_zeroize(scalar.data(), size_t(scalar.size()));
    if (!derived) {
        fail(error, tr("Could not derive the public key"));
        return {};
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(point.data()), pointBytes).toHex());
}
