/*
 * Loads the schema's descriptor set once into a private descriptor pool and turns lite messages
 * into dynamic full messages of the same type. Loaded builds the pool on first use. Prototype
 * looks the type up by the lite message's type name. Reflect copies a message by serializing its
 * bytes and parsing them into that type.
 */
#include "tests/support/Reflection.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace
{
struct LoadedSchema
{
    google::protobuf::DescriptorPool pool;
    const google::protobuf::FileDescriptor* file = nullptr;
    // Declared after pool, so it is built with a pool that already exists, because members are
    // constructed in declaration order.
    google::protobuf::DynamicMessageFactory factory{&pool};
};

LoadedSchema& Loaded()
{
    static LoadedSchema schema;
    // If this initializer throws, the static stays uninitialised, so the next call tries the load
    // again.
    static const bool built = [] {
        std::ifstream in(HALVORN_SCHEMA_DESCRIPTOR_SET, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        google::protobuf::FileDescriptorSet set;
        // Exactly one file is expected; a missing file reads as empty bytes, which parse but fail
        // the count check.
        if (!set.ParseFromString(bytes) || set.file_size() != 1)
            throw std::runtime_error("cannot read " HALVORN_SCHEMA_DESCRIPTOR_SET);
        schema.file = schema.pool.BuildFile(set.file(0));
        if (schema.file == nullptr)
            throw std::runtime_error("bad schema in " HALVORN_SCHEMA_DESCRIPTOR_SET);
        return true;
    }();
    (void)built;
    return schema;
}

const google::protobuf::Message& Prototype(const google::protobuf::MessageLite& message)
{
    LoadedSchema& schema = Loaded();
    const google::protobuf::Descriptor* const type =
        schema.pool.FindMessageTypeByName(message.GetTypeName());
    if (type == nullptr)
        throw std::runtime_error("no type " + message.GetTypeName() + " in the schema");
    return *schema.factory.GetPrototype(type);
}
} // namespace

const google::protobuf::FileDescriptor& TestSupport::Schema()
{
    return *Loaded().file;
}

std::unique_ptr<google::protobuf::Message>
TestSupport::ReflectEmpty(const google::protobuf::MessageLite& message)
{
    return std::unique_ptr<google::protobuf::Message>(Prototype(message).New());
}

std::unique_ptr<google::protobuf::Message>
TestSupport::Reflect(const google::protobuf::MessageLite& message)
{
    std::unique_ptr<google::protobuf::Message> copy = ReflectEmpty(message);
    // The partial forms let a message with unset required fields still be copied.
    if (!copy->ParsePartialFromString(message.SerializePartialAsString()))
        throw std::runtime_error("cannot read back a " + message.GetTypeName());
    return copy;
}
