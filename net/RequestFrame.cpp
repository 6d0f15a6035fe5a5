#include "net/RequestFrame.h"

#include <climits>
#include <utility>

#include "net/DesCipher.h"
#include "net/ProtobufDiagnostics.h"
#include "util/util.h"

namespace
{
using DesCipher::kBlockSize;
} // namespace

bool TryDecodeRequest(std::string_view received, quorvanta::WrappedMessage& envelope,
                      const BlockDecryptor& decrypt)
{
    SilenceProtobufDiagnostics();
    if (received.empty() || received.size() % kBlockSize != 0 ||
        received.size() > static_cast<std::size_t>(INT_MAX))
        return false;
    std::string plain;
    if (!(decrypt ? decrypt(received, plain) : DesCipher::DecryptBytes(received, plain)))
        return false;

    // Padding is 0 to 7 zero bytes. Zero bytes after a message never parse (a zero tag),
    // and the envelope ends with Buff, whose length prefix rules out a shorter cut; so
    // trying the shortest candidate first finds the one true end.
    std::size_t trailingZeros = 0;
    while (trailingZeros < kBlockSize - 1 && trailingZeros < plain.size() &&
           plain[plain.size() - 1 - trailingZeros] == '\0')
        ++trailingZeros;
    for (std::size_t cut = trailingZeros + 1; cut-- > 0;) {
        quorvanta::WrappedMessage candidate;
        if (candidate.ParsePartialFromArray(plain.data(), static_cast<int>(plain.size() - cut)) &&
            candidate.has_buff()) {
            envelope = std::move(candidate);
            return true;
        }
    }
    return false;
}

bool EncodeRequest(const quorvanta::WrappedMessage& envelope, std::string& wire,
                   const BlockEncryptor& encrypt)
{
    SilenceProtobufDiagnostics();
    const std::size_t size = envelope.ByteSizeLong();
    if (size > static_cast<std::size_t>(INT_MAX) - kBlockSize)
        return false;
    // Zero-padded to whole cipher blocks; the padding stays zero before encryption.
    std::string plain((size + kBlockSize - 1) / kBlockSize * kBlockSize, '\0');
    std::string cipher(plain.size(), '\0');
    bool encoded = envelope.SerializePartialToArray(plain.data(), static_cast<int>(size));
    if (encoded) {
        encoded = encrypt ? encrypt(plain, reinterpret_cast<unsigned char*>(cipher.data()))
                          : DesCipher::EncryptBytes(plain, cipher);
    }
    SecureErase(plain);
    if (!encoded)
        return false;
    wire = std::move(cipher);
    return true;
}

std::string EncodeRequest(const quorvanta::WrappedMessage& envelope)
{
    std::string wire;
    EncodeRequest(envelope, wire);
    return wire;
}
