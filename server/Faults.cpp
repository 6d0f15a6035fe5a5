/*
 * Turns command-line fault names into modes and back, holds the fault in force, and builds the
 * replies a fault spoils. FaultSetting guards the fault and its converted refusal text with one
 * mutex, so Set can run while serving threads call For and RefuseTextGbk. RefusalReply builds a
 * complete refusal, and ReplyBytes then serializes a reply and spoils its bytes as the mode says.
 */
#include "server/Faults.h"

#include <array>
#include <random>
#include <string_view>

#include "server/TradeService.h"
#include "util/util.h"

namespace
{
struct FaultName
{
    FaultMode mode;
    std::string_view name;
};
constexpr std::array<FaultName, 9> kFaultNames{{
    {FaultMode::None, "none"},
    {FaultMode::CloseAtOnce, "close"},
    {FaultMode::Garbage, "garbage"},
    {FaultMode::NoToken, "no-token"},
    {FaultMode::Refuse, "refuse"},
    {FaultMode::MalformedBuff, "bad-buff"},
    {FaultMode::Trickle, "trickle"},
    {FaultMode::NeverAnswer, "silent"},
    {FaultMode::Oversize, "oversize"},
}};

// A Buff that no reply message parses: field 1 announces 127 bytes, 3 follow.
const std::string kMalformedBuff("\x0a\x7f\x01\x02\x03", 5);

// Appends an undeclared length-delimited field (number 15), so that the reply stays a
// well-formed envelope and only its size is at fault.
void AppendFiller(std::string& bytes, std::size_t fillerBytes)
{
    // Tag byte for field 15 with wire type 2 (length-delimited): (15 << 3) | 2 = 122.
    bytes += static_cast<char>((15 << 3) | 2);
    std::size_t length = fillerBytes;
    // The length is written as a varint, seven bits at a time with the low bits first; for
    // example, 300 becomes 0xAC then 0x02.
    while (length >= 0x80) {
        bytes += static_cast<char>((length & 0x7f) | 0x80);
        length >>= 7;
    }
    bytes += static_cast<char>(length);
    bytes.append(fillerBytes, 'x');
}
} // namespace

std::string_view FaultModeName(FaultMode mode)
{
    for (const auto& entry : kFaultNames)
        if (entry.mode == mode)
            return entry.name;
    // A mode missing from the table reads as "none".
    return "none";
}

bool ParseFaultMode(std::string_view name, FaultMode& mode)
{
    for (const auto& entry : kFaultNames)
        if (entry.name == name) {
            mode = entry.mode;
            return true;
        }
    return false;
}

void FaultSetting::Set(const FaultOptions& fault)
{
    // The text is converted before the lock is taken, so the mutex is held only for the two
    // assignments.
    const std::string text = Utf8ToAnsi(fault.refuseText);
    const std::lock_guard lock(m_mutex);
    m_fault = fault;
    m_refuseTextGbk = text;
}

FaultOptions FaultSetting::For(int32_t funId) const
{
    const std::lock_guard lock(m_mutex);
    // A funId of 0 matches every function. When nothing applies, the result is a default
    // FaultOptions, whose mode is None.
    if (m_fault.mode == FaultMode::None || (m_fault.funId != 0 && m_fault.funId != funId))
        return {};
    return m_fault;
}

std::string FaultSetting::RefuseTextGbk() const
{
    const std::lock_guard lock(m_mutex);
    return m_refuseTextGbk;
}

// Field 8 announces far more bytes than follow.
std::string GarbageBytes()
{
    std::string bytes = "\x42\xff\x7f";
    std::random_device seed;
    std::mt19937 random(seed());
    // Random bytes pad the three fixed ones to 64 in all.
    while (bytes.size() < 64)
        bytes += static_cast<char>(random() & 0xff);
    return bytes;
}

quorvanta::WrappedMessage RefusalReply(const quorvanta::WrappedMessage& request, int32_t code,
                                       const std::string& textGbk)
{
    quorvanta::WrappedMessage reply;
    reply.set_errorcode(code);
    reply.set_msgdesc(textGbk);
    std::string token = request.tokenkey();
    // A request without a token gets a new one, and "0" if NewToken also returns an empty string.
    if (token.empty())
        token = TradeService::NewToken();
    reply.set_tokenkey(token.empty() ? std::string("0") : token);
    reply.set_macid(request.macid());
    reply.set_funid(request.funid());
    reply.set_crc(0xFFFFFFFFu);
    reply.set_buffsize(0);
    reply.set_buff(std::string());
    return reply;
}

std::string ReplyBytes(quorvanta::WrappedMessage reply, FaultMode mode)
{
    switch (mode) {
    case FaultMode::NoToken:
        reply.clear_tokenkey();
        break;
    case FaultMode::MalformedBuff:
        reply.set_buff(kMalformedBuff);
        reply.set_buffsize(static_cast<int32_t>(kMalformedBuff.size()));
        break;
    default:
        break;
    }
    // The partial serializer does not check required fields, so a reply whose token NoToken
    // cleared still serializes.
    std::string bytes = reply.SerializePartialAsString();
    // The filler is 4 MiB plus 1 KiB (4195328 bytes), which puts the reply past 4 MiB whatever its
    // own size.
    if (mode == FaultMode::Oversize)
        AppendFiller(bytes, 4u * 1024u * 1024u + 1024u);
    return bytes;
}
