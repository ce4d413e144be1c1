// `ty` is looked for beside this program first, so that a build runs the `ty` it ships
// with, and on the search path otherwise; the probe only asks whether it runs at all.
#include "ty_resolver/availability.h"

#include "support/process.h"

namespace brevant::ty {
namespace {

#ifdef _WIN32
constexpr const char* kTyFileName = "ty.exe";
#else
constexpr const char* kTyFileName = "ty";
#endif

}  // namespace

std::filesystem::path ty_command() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && self.has_parent_path()) {
    const auto beside = self.parent_path() / kTyFileName;
    if (std::filesystem::is_regular_file(beside, error)) return beside;
  }
  return "ty";
}

Status ensure_ty_available() { return TyProbe::start().wait(); }

TyProbe TyProbe::start() {
  support::ProcessSpec spec{.program = ty_command(),
                            .args = {"version"},
                            .cwd = std::nullopt,
                            .in = support::Stream::Inherit,
                            .out = support::Stream::Null,
                            .err = support::Stream::Null};
  TyProbe probe;
  if (auto child = support::spawn(spec)) probe.child_ = std::move(*child);
  return probe;
}

Status TyProbe::wait() {
  if (!answer_) {
    std::optional<support::ExitStatus> status;
    if (child_) {
      if (auto waited = child_->wait()) status = *waited;
    }
    if (status && status->success()) {
      answer_ = Status{};
    } else {
      answer_ =
          fail("the `ty` type-inference backend is required but was not found; install it with `uv tool install ty`");
    }
  }
  return *answer_;
}

}  // namespace brevant::ty
