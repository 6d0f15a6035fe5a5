#pragma once

#include <string>
#include <vector>

/// How the terminal reaches its trade server over TLS, where a firm fronts the server with
/// a TLS terminator. Off by default: the described plain connection.
struct TlsSettings
{
    bool enabled = false;
    /// The name the server's certificate must carry; empty: the configured address itself
    /// (an IP address entry of the certificate).
    std::string serverName;
    /// PEM file of the certificate authorities to trust; empty: the system's trust store.
    std::string caFile;
    /// When not empty, the server's public key must be one of these: the SHA-256 of its
    /// DER SubjectPublicKeyInfo, in base64 (44 characters).
    std::vector<std::string> pinsSha256;
};

/// What the connection check shows of a TLS server.
struct TlsPeer
{
    std::string protocol;    ///< "TLSv1.3"
    std::string cipherSuite; ///< "TLS_AES_256_GCM_SHA384"
    std::string subject;     ///< the leaf certificate's subject, one line
    std::string issuer;      ///< its issuer, one line
    std::string notAfter;    ///< its expiry, "Dec 13 12:00:00 2027 GMT"
    std::string pinSha256;   ///< base64 SHA-256 of its SubjectPublicKeyInfo
    bool resumed = false;    ///< the session was resumed
};
