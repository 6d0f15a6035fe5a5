#pragma once

#include <memory>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/message_lite.h>

/// The wire schema with its descriptors, for tests that read or fill messages field by field.
/// The terminal's message classes are built for the lite runtime, which has no descriptors;
/// protoc writes the schema's descriptor set while the tests are built, and these helpers
/// read it into a descriptor pool of their own. Programs that use them run on the full
/// protobuf runtime (HALVORN_FULL_PROTOBUF, set by halvorn_add_test).
namespace TestSupport
{
/// WrappedMessage.proto as protoc reads it: package quorvanta, every message in order.
const google::protobuf::FileDescriptor& Schema();

/// A copy of the message that can be read and written by reflection: its bytes parsed into
/// a dynamic message of the same type (unknown fields kept as unknown).
std::unique_ptr<google::protobuf::Message> Reflect(const google::protobuf::MessageLite& message);

/// An empty dynamic message of the message's type.
std::unique_ptr<google::protobuf::Message>
ReflectEmpty(const google::protobuf::MessageLite& message);
} // namespace TestSupport
