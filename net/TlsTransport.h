#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <netinet/in.h>

#include "net/ExchangeObserver.h"
#include "net/TlsSettings.h"

/// Reads the configured texts ([TLS] ENABLED, SERVER_NAME, CA_FILE, PIN_SHA256). ENABLED
/// takes true/yes/on/1 and false/no/off/0 (any case), empty or absent meaning off; pins
/// are separated by commas, semicolons or blanks. False, with the setting named in
/// `problem`, for a value that is not understood: a request must then not go out at all,
/// neither in the clear nor over TLS.
bool ParseTlsSettings(const std::string& enabled, const std::string& serverName,
                      const std::string& caFile, const std::string& pins, TlsSettings& settings,
                      std::string& problem);

/// One exchange over TLS, bounded in time like ExchangeBytes: connects (giving up at
/// connectDeadline), makes the TLS handshake (1.2 or later), verifies the certificate
/// (chain, expiry, name, pins), and only then sends `request` and reads the reply until
/// the server's TLS close, all by exchangeDeadline. A reply that ends without that close
/// is ReplyTruncated. With an empty request it ends after the verified handshake (the
/// connection check), sending nothing. The TLS support is loaded when first needed. On
/// failure `detail` holds what the TLS library said, where that helps. `peer`, when given,
/// is filled as soon as the handshake is done, verified or not.
ExchangeOutcome TlsExchangeBytes(const TlsSettings& settings, const sockaddr_in& address,
                                 std::string_view request,
                                 std::chrono::steady_clock::time_point connectDeadline,
                                 std::chrono::steady_clock::time_point exchangeDeadline,
                                 std::string& received, std::string& detail,
                                 TlsPeer* peer = nullptr);

/// True when plain reply bytes are a TLS record (a TLS server answering a plain request
/// with an alert or a handshake record): the terminal reached a TLS server without TLS.
bool LooksLikeTlsRecord(std::string_view received);
