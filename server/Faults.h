#pragma once

// The demo server's faults on purpose: the fault in force, and the replies it spoils.

#include <cstdint>
#include <mutex>
#include <string>

#include "WrappedMessage.pb.h"
#include "server/ServerOptions.h"

/// The fault in force, replaced at any time while serving threads read it.
class FaultSetting
{
public:
    /// Replaces the fault for the requests that arrive from now on.
    void Set(const FaultOptions& fault);
    /// The fault for a request of function funId: mode None when none applies to it.
    FaultOptions For(int32_t funId) const;
    /// MsgDesc of FaultMode::Refuse, in GBK.
    std::string RefuseTextGbk() const;

private:
    mutable std::mutex m_mutex;
    FaultOptions m_fault;
    std::string m_refuseTextGbk;
};

/// Bytes that cannot parse as an envelope (FaultMode::Garbage).
std::string GarbageBytes();

/// The refusal of FaultMode::Refuse: the request's token (a new one when it had none),
/// MACID and FunID, the given code and text, and no Buff.
quorvanta::WrappedMessage RefusalReply(const quorvanta::WrappedMessage& request, int32_t code,
                                       const std::string& textGbk);

/// The bytes of a served reply, spoilt as the fault says: without its token
/// (FaultMode::NoToken), with a Buff no reply message parses (FaultMode::MalformedBuff), or
/// grown past 4 MiB (FaultMode::Oversize); any other fault sends the reply as it is.
std::string ReplyBytes(quorvanta::WrappedMessage reply, FaultMode mode);
