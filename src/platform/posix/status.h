#pragma once

#include "dos/dos_error.h"

namespace nv {

// The outcome of a disk operation: a DOS error code (dos_error::kOk when it
// succeeded) and, when the host refused, the errno it refused with. A
// refusal by a DOS rule alone (an invalid name, a read-only file) carries no
// errno. The value travels from the call that failed up to the one that
// reports it, so the reason can never be that of another call. A status
// that nobody looks at is a failure that nobody reports: the compiler warns.
class [[nodiscard]] Status {
 public:
  constexpr Status() = default;
  // A DOS code with no host reason behind it; implicit from a named code,
  // so that a drive returns a rule's code as it is (`return
  // dos_error::kAccessDenied;`), explicit from a plain int, which may be
  // anything.
  constexpr Status(dos_error::Code dosCode) : code_(dosCode) {}
  constexpr explicit Status(int dosCode) : code_(dosCode) {}
  constexpr Status(int dosCode, int hostErrno) : code_(dosCode), hostErrno_(hostErrno) {}

  // The status of a host call that failed with `err`: 2 missing entry, 3
  // bad path, 4 too many open files, 5 access denied (permission, not
  // empty, busy, wrong kind), 8 not enough memory, 150 read-only file
  // system, 162 any other input/output error; the errno goes with it.
  static Status FromErrno(int err);

  constexpr bool ok() const { return code_ == dos_error::kOk; }
  constexpr int code() const { return code_; }
  // The host's errno behind the failure; 0 when a DOS rule refused. A call
  // that did part of its work (a write that a full disk cut short) is ok
  // and still carries the errno that stopped it, for the caller that
  // reports the short count.
  constexpr int hostErrno() const { return hostErrno_; }

  // Statuses compare by their DOS code: the host's reason explains a
  // failure, it does not make it another one.
  constexpr bool operator==(int dosCode) const { return code_ == dosCode; }

 private:
  int code_ = dos_error::kOk;
  int hostErrno_ = 0;
};

}  // namespace nv
