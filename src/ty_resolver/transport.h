// The language server protocol's base framing: "Content-Length" headers before JSON bodies,
// written by the client and read from the server's output on a thread of their own.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "support/channel.h"
#include "support/json_io.h"
#include "support/process.h"

namespace brevant::ty {

// A server that announces a longer body, or sends a longer header, is treated as if its
// output had ended: nothing of that size is ever a reply we ask for, and reading it would
// only exhaust memory.
inline constexpr uint64_t kMaxContentLength = uint64_t{64} << 20;
inline constexpr size_t kMaxHeaderLength = size_t{1} << 20;

// The header and compact body of one outgoing message.
std::string frame_message(const support::Json& message);

// The body length a header announces: the value of its first line that begins with
// "Content-Length:" (this case), or 0 when there is none or that value is no plain
// unsigned decimal number.
uint64_t parse_content_length(std::string_view header);

// The reader thread's body: sends every well-formed message of the server's output over the
// channel until the output ends, a read fails or the receiver is gone. Bodies that are not
// one JSON value are dropped. Returning releases the output and the sender, which is how the
// receiver learns that the server is gone.
void read_messages(support::UniqueFd output, support::Sender<support::Json> sender);

}  // namespace brevant::ty
