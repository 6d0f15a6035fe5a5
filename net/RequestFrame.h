#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "WrappedMessage.pb.h"

/// The receiving side of a request. The client never half-closes, so the end of a
/// request is found from the bytes themselves: whenever the bytes received so far are
/// a multiple of 8, they are decrypted, the 0 to 7 zero bytes of padding are dropped
/// (the shortest tail-trimmed prefix that parses wins) and the envelope is parsed.
/// Returns true, with the envelope filled, once it parses and carries Buff (the last
/// field a client writes); false means "not (yet) a complete request".
///
/// `decrypt` undoes the sender's cipher (a whole number of cipher blocks into plain bytes;
/// false when it cannot); without one, the transport cipher module's library decrypts.
using BlockDecryptor = std::function<bool(std::string_view cipher, std::string& plain)>;
bool TryDecodeRequest(std::string_view received, quorvanta::WrappedMessage& envelope,
                      const BlockDecryptor& decrypt = {});

/// Runs the transport cipher over a plain block (a whole number of cipher blocks) into
/// `cipher`, which holds as many bytes. False when it cannot.
using BlockEncryptor = std::function<bool(std::string_view plain, unsigned char* cipher)>;

/// The sending side, the one way a request goes on the wire: the envelope serialised,
/// zero-padded to whole cipher blocks and encrypted. The plain block, which carries the
/// password, is overwritten once encrypted. False, with nothing to send, when it cannot be
/// serialised or encrypted: a request never goes out in the clear. Without an encryptor
/// the stateless cipher runs (any thread may call it); the client session passes the
/// cipher module's own entry point.
bool EncodeRequest(const quorvanta::WrappedMessage& envelope, std::string& wire,
                   const BlockEncryptor& encrypt = {});

/// The same for tests and tools: the wire bytes, empty when they cannot be made.
std::string EncodeRequest(const quorvanta::WrappedMessage& envelope);
