#ifndef BRINDLOW_HUB_HUBIDENTITY_H
#define BRINDLOW_HUB_HUBIDENTITY_H

#include <QByteArray>
#include <QObject>
#include <QString>

// This installation's identity for relay-hub links: a P-256 key and a
// self-signed certificate for it, kept as "tool_key.pem" (owner-only) and
// "tool_cert.pem" in directory(). The certificate is what a board pins at
// pairing; both are presented in the relay link's TLS handshake.
class HubIdentity : public QObject
{
    Q_OBJECT

public:
    explicit HubIdentity(QObject *parent = nullptr);
    ~HubIdentity() override;

    // Reads the stored pair, or makes and stores a new one; whether an
    // identity is held afterwards.
    Q_INVOKABLE bool load();
    // Replaces the pair with a new one: every board paired with the old
    // one must be paired again.
    Q_INVOKABLE bool regenerate();
    Q_INVOKABLE QString fingerprintText() const;

    // PEM text followed by one NUL byte; empty while no identity is held.
    const QByteArray &certPem() const { return mCertPem; }
    const QByteArray &keyPem() const { return mKeyPem; }
    bool isReady() const { return !mCertPem.isEmpty() && !mKeyPem.isEmpty(); }

    static QString directory();
    // The certificate's common name for a host name: unsafe characters
    // become "-", at most 48 characters, "ruxo-tool" for none.
    static QString commonNameFor(const QString &hostName);

    bool readFiles();
    bool generate();
    bool writeFiles();

private:
    void clear();

    QByteArray mCertPem;
    QByteArray mKeyPem;
};

#endif // BRINDLOW_HUB_HUBIDENTITY_H
