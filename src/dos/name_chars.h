#pragma once

namespace nv {

// The ASCII characters an 8.3 name may hold: letters (either case), digits
// and ! # $ % & ' ( ) - @ ^ _ { } ~. Bytes above 127 are not ASCII and are
// left to the caller: FAT short names may hold them, host aliases do not.
constexpr bool IsDosNameAscii(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '-':
    case '@':
    case '^':
    case '_':
    case '{':
    case '}':
    case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace nv
