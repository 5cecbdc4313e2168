/*
 * Builds the OpenSSL client context that libmosquitto uses for every connection to one broker, and
 * follows each handshake through two static callbacks. The constructor sets TLS 1.2 as the oldest
 * version, loads the CAs to trust (the given PEM or the system's) and binds the expected host name
 * or address to certificate checking; if any of this fails, it frees the context and keeps the
 * reason in error_. The context carries a pointer back to its TlsContext, so the callbacks can
 * record the first problem and mark the handshake done. startConnection() clears that record
 * before each new connection.
 */
#include "publish/tls_context.h"

#include <QHostAddress>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

struct InfoStackFree {
    void operator()(STACK_OF(X509_INFO) * infos) const {
        sk_X509_INFO_pop_free(infos, X509_INFO_free);
    }
};
using InfoStack = std::unique_ptr<STACK_OF(X509_INFO), InfoStackFree>;

// Callers check infos before walking it, so a buffer that cannot be made, or text with no PEM in
// it, counts as no certificates.
InfoStack readPem(const QByteArray& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())),
                                                  &BIO_free);
    InfoStack infos(bio ? PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // Text that is not PEM leaves its errors behind; they belong to no connection.
    ERR_clear_error();
    return infos;
}

// Finds the TlsContext through the app data the constructor put on the SSL_CTX; it is null while
// that is unset.
TlsContext* owner(const SSL* ssl) {
    return static_cast<TlsContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
}

} // namespace

bool tlsBytesPending(void* ssl) { return ssl && SSL_pending(static_cast<SSL*>(ssl)) > 0; }

bool tlsWantsToWrite(void* ssl) { return ssl && SSL_want_write(static_cast<SSL*>(ssl)); }

// Only entries that carry a certificate are counted, so keys or CRLs in the same text are skipped:
// two certificates and a key give 2.
int pemCertificateCount(const QByteArray& pem) {
    const InfoStack infos = readPem(pem);
    int count = 0;
    for (int i = 0; infos && i < sk_X509_INFO_num(infos.get()); ++i) {
        if (sk_X509_INFO_value(infos.get(), i)->x509)
            ++count;
    }
    return count;
}

TlsContext::TlsContext(const QString& peerName, const QByteArray& caPem)
    : peerName_(peerName.toUtf8()), peerIsAddress_(!QHostAddress(peerName).isNull()) {
    context_ = SSL_CTX_new(TLS_client_method());
    if (!context_) {
        error_ = QStringLiteral("cannot set up TLS");
        return;
    }
    SSL_CTX_set_app_data(context_, this);
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_mode(context_, SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, &TlsContext::verifyCertificate);
    SSL_CTX_set_info_callback(context_, &TlsContext::followHandshake);

    bool trusted = false;
    if (caPem.isEmpty()) {
        trusted = SSL_CTX_set_default_verify_paths(context_) == 1;
    } else {
        X509_STORE* store = SSL_CTX_get_cert_store(context_);
        const InfoStack infos = readPem(caPem);
        // trusted becomes true once any certificate is added; a PEM with none leaves it false, and
        // the context is then dropped.
        for (int i = 0; infos && i < sk_X509_INFO_num(infos.get()); ++i) {
            if (X509* certificate = sk_X509_INFO_value(infos.get(), i)->x509)
                trusted = X509_STORE_add_cert(store, certificate) == 1 || trusted;
        }
    }
    X509_VERIFY_PARAM* check = SSL_CTX_get0_param(context_);
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const bool named = peerIsAddress_
                           ? X509_VERIFY_PARAM_set1_ip_asc(check, peerName_.constData()) == 1
                           : X509_VERIFY_PARAM_set1_host(check, peerName_.constData(),
                                                         size_t(peerName_.size())) == 1;
    // Clears what the calls above may have left on the thread's error queue, so it is not read as
    // a later connection's error.
    ERR_clear_error();
    // A trust failure is reported before a name failure; in either case handle() returns null
    // afterwards.
    if (!trusted || !named) {
        error_ = trusted ? QStringLiteral("cannot check certificates for %1")
                               .arg(QString::fromUtf8(peerName_))
                         : QStringLiteral("cannot load the certificates to trust");
        SSL_CTX_free(context_);
        context_ = nullptr;
    }
}

TlsContext::~TlsContext() {
    if (context_)
        SSL_CTX_free(context_);
}

// Runs for each certificate in the chain and returns OpenSSL's verdict unchanged, so it only
// records a reason. Only the first failure is kept, because problem_ is filled only while it is
// empty. A host or IP mismatch gets a message that names the expected peer.
int TlsContext::verifyCertificate(int preverified, X509_STORE_CTX* store) {
    if (preverified)
        return preverified;
    const auto* ssl = static_cast<const SSL*>(
        X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    TlsContext* context = ssl ? owner(ssl) : nullptr;
    if (context && context->problem_.isEmpty()) {
        const int error = X509_STORE_CTX_get_error(store);
        const QString reason = QString::fromLatin1(X509_verify_cert_error_string(error));
        const bool wrongName =
            error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_ERR_IP_ADDRESS_MISMATCH;
        context->problem_ =
            wrongName
                ? QStringLiteral("the broker's certificate is not for %1 (%2)")
                      .arg(QString::fromUtf8(context->peerName_), reason)
                : QStringLiteral("the broker's certificate was not accepted (%1)").arg(reason);
    }
    return preverified;
}

void TlsContext::followHandshake(const SSL* ssl, int where, int value) {
    TlsContext* context = owner(ssl);
    if (!context)
        return;
    if (where & SSL_CB_HANDSHAKE_START) {
        // libmosquitto names the address it connects to; the handshake must name the broker
        // instead, before the first message is made. An address is never sent as a name.
        auto* handshake = const_cast<SSL*>(ssl);
        // With a null name, OpenSSL clears the SNI extension, so an IP address given by
        // libmosquitto is never sent.
        char* name = context->peerIsAddress_ ? nullptr : context->peerName_.data();
        SSL_set_tlsext_host_name(handshake, name);
    } else if (where & SSL_CB_HANDSHAKE_DONE) {
        context->handshakeDone_ = true;
    } else if ((where & SSL_CB_ALERT) && (where & SSL_CB_READ) && context->problem_.isEmpty() &&
               SSL_alert_type_string(value)[0] == 'F') {
        context->problem_ = QStringLiteral("the broker ended the handshake (%1)")
                                .arg(QString::fromLatin1(SSL_alert_desc_string_long(value)));
    }
}
