#pragma once

#include <QByteArray>
#include <QString>

struct ssl_ctx_st;

// Whether a TLS connection (libmosquitto's SSL object, or null) holds received bytes that
// are decrypted but not yet read.
bool tlsBytesPending(void* ssl);
// Whether the last step of such a connection's handshake waits to write.
bool tlsWantsToWrite(void* ssl);

// The number of certificates in PEM text (a CA file); 0 when it holds none or is not PEM.
int pemCertificateCount(const QByteArray& pem);

// The TLS settings of the connections to one broker, as an OpenSSL context that
// libmosquitto is given for every connection it makes.
//
// The connection goes to an address looked up beforehand (libmosquitto would look the name
// up itself, blocking), so the broker's name is checked here rather than by libmosquitto:
// the certificate must chain to a trusted CA and name the broker as the URL gives it, and
// the name is what the handshake asks for (SNI), so that a broker serving several names
// picks the right certificate. Certificates are always verified; there is no way to turn
// that off. TLS 1.2 is the oldest version taken.
class TlsContext {
public:
    // Trusts the certificates of caPem when given, else the system's. peerName is the
    // broker's host name or address as the URL gives it.
    TlsContext(const QString& peerName, const QByteArray& caPem);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    // Nothing when the context could not be made (error() says why).
    ssl_ctx_st* handle() const { return context_; }
    QString error() const { return error_; }

    // Forgets what the last connection's handshake did, before the next one begins.
    void startConnection() {
        problem_.clear();
        handshakeDone_ = false;
    }
    bool handshakeDone() const { return handshakeDone_; }
    // Why the handshake failed, in words, as far as TLS itself tells: the certificate
    // refused and why, or an alert received. Empty when nothing went wrong.
    QString handshakeProblem() const { return problem_; }

private:
    static int verifyCertificate(int preverified, struct x509_store_ctx_st* store);
    static void followHandshake(const struct ssl_st* ssl, int where, int value);

    ssl_ctx_st* context_ = nullptr;
    QByteArray peerName_;
    bool peerIsAddress_ = false;
    QString error_;
    QString problem_;
    bool handshakeDone_ = false;
};
