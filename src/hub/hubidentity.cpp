/*
 * Holds one key and its self-signed certificate in memory as PEM text ending in NUL, and on disk
 * without the NUL. load() takes the pair readFiles() finds and otherwise has generate() build one
 * with mbedTLS; regenerate() skips the reading. generate() fills both members before writeFiles()
 * stores them, and clears them again if storing fails. writeFiles() and readFiles() depend on each
 * other: the first writes both files under waiting names and renames the key before the
 * certificate, the second finds out what an interruption left by testing which key fits which
 * certificate.
 */
#include "hubidentity.h"

#include "config/configutility.h"
#include "hub/hubfiles.h"
#include "hub/hublog.h"
#include "hub/hubpairing.h"

#include <QFile>
#include <QHostInfo>
#include <QStandardPaths>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/x509_crt.h>

#include <array>
#include <cstdio>
#include <utility>

namespace {

const QString keyFileName = QStringLiteral("tool_key.pem");
const QString certFileName = QStringLiteral("tool_cert.pem");
constexpr char personalisation[] = "brindlow tool identity"; // 22 characters
constexpr size_t pemBufferSize = 4096;

// A file of a new pair before it is renamed into place.
const QString pendingSuffix = QStringLiteral(".next");

// mbedTLS recognises PEM only when the last counted byte is NUL, so the size handed to its parsers
// has to include it.
QByteArray withNul(QByteArray text)
{
    if (!text.endsWith('\0'))
        text.append('\0');
    return text;
}

// One stored PEM file; the key's text is wiped when it goes.
struct PemFile
{
    QString path;
    QByteArray text;
    bool present = false;

    explicit PemFile(QString where)
        : path(std::move(where))
    {
        QFile file(path);
        present = file.open(QIODevice::ReadOnly);
        if (present)
            text = withNul(file.readAll());
    }
    ~PemFile() { mbedtls_platform_zeroize(text.data(), size_t(text.size())); }
    PemFile(const PemFile &) = delete;
    PemFile &operator=(const PemFile &) = delete;
};

// Replaces `target` with `source` in one step.
bool putInPlace(const QString &source, const QString &target)
{
    // QFile::rename() refuses an existing target, whereas POSIX rename() replaces it, so a reader
    // finds either the old file or the new one.
    return std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0;
}

// Whether `keyPem` parses and is the private half of the certificate's key.
bool keyMatchesCertificate(const QByteArray &certPem, const QByteArray &keyPem)
{
    mbedtls_x509_crt cert;
    mbedtls_pk_context key;
    mbedtls_x509_crt_init(&cert);
    mbedtls_pk_init(&key);
    // The certificate parser must return exactly 0, since a positive result counts certificates it
    // could not read. Both contexts are initialised before the chain starts, so they can be freed
    // wherever it stops.
    const bool matches =
        mbedtls_x509_crt_parse(&cert, reinterpret_cast<const unsigned char *>(certPem.constData()),
                               size_t(certPem.size())) == 0 &&
        mbedtls_pk_parse_key(&key, reinterpret_cast<const unsigned char *>(keyPem.constData()),
                             size_t(keyPem.size()), nullptr, 0) == 0 &&
        mbedtls_pk_check_pair(&cert.pk, &key) == 0;
    mbedtls_pk_free(&key);
    mbedtls_x509_crt_free(&cert);
    return matches;
}

// Frees the generator's contexts and wipes key material on every way out.
struct Generator
{
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_pk_context key;
    mbedtls_x509write_cert writer;
    mbedtls_mpi serial;
    std::array<unsigned char, pemBufferSize> buffer{};

    Generator()
    {
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&drbg);
        mbedtls_pk_init(&key);
        mbedtls_x509write_crt_init(&writer);
        mbedtls_mpi_init(&serial);
    }
    // The order matters: the writer points to the key, and the random generator points to the
    // entropy context, so each user goes before what it uses.
    ~Generator()
    {
        mbedtls_platform_zeroize(buffer.data(), buffer.size());
        mbedtls_mpi_free(&serial);
        mbedtls_x509write_crt_free(&writer);
        mbedtls_pk_free(&key);
        mbedtls_ctr_drbg_free(&drbg);
        mbedtls_entropy_free(&entropy);
    }
    // The contexts point to one another inside the object; a copy would still refer to the first
    // object's key and entropy.
    Generator(const Generator &) = delete;
    Generator &operator=(const Generator &) = delete;

    // The buffer's text up to and with its NUL.
    QByteArray takeText()
    {
        const auto *text = reinterpret_cast<const char *>(buffer.data());
        // The search stops one byte short of the buffer's end, so adding one for the NUL stays
        // inside it: a text of 300 characters gives 301 bytes.
        const QByteArray copy(text, qstrnlen(text, buffer.size() - 1) + 1);
        mbedtls_platform_zeroize(buffer.data(), buffer.size());
        return copy;
    }
};

} // namespace

HubIdentity::HubIdentity(QObject *parent)
    : QObject(parent)
{
}

HubIdentity::~HubIdentity()
{
    clear();
}

void HubIdentity::clear()
{
    // Wiped before clear(), which would release the memory with the key's text still in it.
    mbedtls_platform_zeroize(mKeyPem.data(), size_t(mKeyPem.size()));
    mKeyPem.clear();
    mCertPem.clear();
}

bool HubIdentity::load()
{
    if (readFiles())
        return true;
    // Reached on a first start and also when the stored files do not form a pair; the new identity
    // then takes their place.
    return generate();
}

bool HubIdentity::regenerate()
{
    // The held identity goes first, so a failure below leaves none in memory.
    clear();
    return generate();
}

// Empty while no identity is held, because an empty certificate has an empty fingerprint.
QString HubIdentity::fingerprintText() const
{
    return HubPairing::fingerprintText(HubPairing::certFingerprint(mCertPem));
}

QString HubIdentity::directory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/hub");
}

QString HubIdentity::commonNameFor(const QString &hostName)
{
    QString name = hostName.isEmpty() ? QStringLiteral("ruxo-tool") : hostName;
    for (QChar &c : name) {
        const bool safe = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                          c == u'_' || c == u'.' || c == u'-';
        // "lab pc,2" becomes "lab-pc-2". A comma left in the name would start a new attribute when
        // generate() passes the subject string to mbedTLS.
        if (!safe)
            c = u'-';
    }
    return name.left(48);
}

bool HubIdentity::readFiles()
{
    // A new pair goes in as "<name>.next" files renamed over the key, then
    // over the certificate (writeFiles). Cut between the two renames, the
    // stored key belongs to the waiting certificate: the pair is completed
    // here instead of being replaced by a third identity.
    const QString folder = directory();
    const PemFile key(folder + u'/' + keyFileName);
    const PemFile cert(folder + u'/' + certFileName);
    const PemFile nextKey(folder + u'/' + keyFileName + pendingSuffix);
    const PemFile nextCert(folder + u'/' + certFileName + pendingSuffix);

    // Takes a pair that belongs together, renaming waiting files into place.
    const auto take = [this, &key, &cert](const PemFile &k, const PemFile &c) {
        if (!k.present || !c.present || !keyMatchesCertificate(c.text, k.text))
            return false;
        // Comparing addresses tells a waiting file from one already in place. As in writeFiles(),
        // the key is renamed before the certificate, and the members are set only once the renames
        // have succeeded.
        if ((&k != &key && !putInPlace(k.path, key.path)) || (&c != &cert && !putInPlace(c.path, cert.path)))
            return false;
        mCertPem = c.text;
        mKeyPem = k.text;
        return true;
    };
    if (take(key, cert)) {
        // What is left of a replacement that never reached its first rename.
        QFile::remove(nextKey.path);
        QFile::remove(nextCert.path);
        return true;
    }
    // The installed key with the waiting certificate comes first, as that is the state between the
    // two renames. Two waiting files are considered only after the installed pair has failed to
    // match.
    if (take(key, nextCert) || take(nextKey, nextCert) || take(nextKey, cert)) {
        qCInfo(lcHub) << "hub identity: finished storing a new pair that was cut short";
        return true;
    }

    // No warning here: on a first start the files are simply not there yet.
    if (!key.present || !cert.present)
        return false;
    if (HubPairing::certFingerprint(cert.text).isEmpty()) {
        qCWarning(lcHub) << "hub identity: the stored certificate did not parse, generating a new one -- "
                            "paired devices will have to be paired again";
        return false;
    }
    // A key that is not the certificate's would fail every handshake with
    // no hint why; a new pair at least says so.
    qCWarning(lcHub) << "hub identity: the stored key does not match the certificate, generating a new "
                        "pair -- paired devices will have to be paired again";
    return false;
}

bool HubIdentity::generate()
{
    Generator g;
    // The personalisation text goes in without its NUL: sizeof gives 23, less one is 22.
    if (mbedtls_ctr_drbg_seed(&g.drbg, mbedtls_entropy_func, &g.entropy,
                              reinterpret_cast<const unsigned char *>(personalisation),
                              sizeof personalisation - 1) != 0) {
        qCWarning(lcHub) << "hub identity: could not seed the random generator";
        return false;
    }
    if (mbedtls_pk_setup(&g.key, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY)) != 0 ||
        mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(g.key), mbedtls_ctr_drbg_random,
                            &g.drbg) != 0) {
        qCWarning(lcHub) << "hub identity: key generation failed";
        return false;
    }

    // commonNameFor() leaves only ASCII characters, so toLatin1() loses nothing.
    const QByteArray subject =
        QStringLiteral("CN=%1").arg(commonNameFor(QHostInfo::localHostName())).toLatin1();
    std::array<unsigned char, 16> serial{};
    if (mbedtls_ctr_drbg_random(&g.drbg, serial.data(), serial.size()) != 0)
        return false;
    // DER integers are signed, so a set top bit would make the serial negative. 0xFF becomes 0x7F,
    // and 0x80 becomes 0x01.
    serial[0] = HubPairing::serialTopByte(serial[0]);

    mbedtls_x509write_crt_set_version(&g.writer, MBEDTLS_X509_CRT_VERSION_3);
    mbedtls_x509write_crt_set_md_alg(&g.writer, MBEDTLS_MD_SHA256);
    // The writer keeps pointers to the key, not copies, so g.key must stay unchanged until the
    // certificate's PEM is written. The same key as subject and issuer makes the certificate
    // self-signed.
    mbedtls_x509write_crt_set_subject_key(&g.writer, &g.key);
    mbedtls_x509write_crt_set_issuer_key(&g.writer, &g.key);
    // Subject and issuer share one name, as a self-signed certificate requires. The validity
    // starts in 1970, so a clock still at the epoch falls inside it. The constraints 0 and -1 mean
    // no certificate authority and no path length.
    if (mbedtls_x509write_crt_set_subject_name(&g.writer, subject.constData()) != 0 ||
        mbedtls_x509write_crt_set_issuer_name(&g.writer, subject.constData()) != 0 ||
        mbedtls_mpi_read_binary(&g.serial, serial.data(), serial.size()) != 0 ||
        mbedtls_x509write_crt_set_serial(&g.writer, &g.serial) != 0 ||
        mbedtls_x509write_crt_set_validity(&g.writer, "19700101000000", "20991231235959") != 0 ||
        mbedtls_x509write_crt_set_basic_constraints(&g.writer, 0, -1) != 0)
        return false;

    if (mbedtls_pk_write_key_pem(&g.key, g.buffer.data(), g.buffer.size()) != 0)
        return false;
    // Taken out before the certificate is written, because that reuses the buffer.
    QByteArray key = g.takeText();
    if (mbedtls_x509write_crt_pem(&g.writer, g.buffer.data(), g.buffer.size(), mbedtls_ctr_drbg_random,
                                  &g.drbg) != 0) {
        mbedtls_platform_zeroize(key.data(), size_t(key.size()));
        return false;
    }
    mCertPem = g.takeText();
    mKeyPem = key;
    mbedtls_platform_zeroize(key.data(), size_t(key.size()));
    // writeFiles() reads the members, so they are set before it runs; clearing them on failure
    // makes isReady() false again.
    if (!writeFiles()) {
        clear();
        return false;
    }
    return true;
}

bool HubIdentity::writeFiles()
{
    const QString folder = directory();
    if (!HubFiles::makeOwnerOnlyFolder(folder)) {
        qCWarning(lcHub) << "hub identity: could not create" << folder;
        return false;
    }
    // Both files whole beside the old pair first; then the key and the
    // certificate are renamed into place. Until the first rename the old
    // pair stands; after it, readFiles() finishes the second.
    const QString keyPath = folder + u'/' + keyFileName;
    const QString certPath = folder + u'/' + certFileName;
    // chopped(1) drops the NUL kept by takeText(), so the file is plain PEM text; withNul() puts
    // it back on reading. Both members must be filled before this call.
    if (!HubFiles::writeSecret(keyPath + pendingSuffix, mKeyPem.chopped(1))) {
        qCWarning(lcHub) << "hub identity: could not write the key";
        return false;
    }
    if (!ConfigUtility::writeFileAtomically(certPath + pendingSuffix, mCertPem.chopped(1))) {
        qCWarning(lcHub) << "hub identity: could not write the certificate";
        // Nothing has been renamed yet, so the old pair still stands and the waiting key has no
        // certificate to go with it.
        QFile::remove(keyPath + pendingSuffix);
        return false;
    }
    if (!putInPlace(keyPath + pendingSuffix, keyPath)) {
        qCWarning(lcHub) << "hub identity: could not write the key";
        QFile::remove(keyPath + pendingSuffix);
        QFile::remove(certPath + pendingSuffix);
        return false;
    }
    if (!putInPlace(certPath + pendingSuffix, certPath)) {
        // The waiting certificate stays on disk: the new key is already installed, and readFiles()
        // needs this file to complete the pair.
        qCWarning(lcHub) << "hub identity: could not write the certificate";
        return false;
    }
    return true;
}
