// The daemon's control language: one command per line, written to its
// control file. A text is checked whole before anything is done, so a bad
// line changes nothing. A text is at most kMaxControlText bytes; a longer
// one is refused whole. Over the control file, a text is what one open
// carries: it is checked and carried out when the file is closed, and close
// fails (EINVAL) when it was refused; a write past the limit fails at once
// (EFBIG). Reading the file gives "ok" or the refusal.
//
//   unplug PORT                      pull the disk in PORT (0-4)
//   plug PORT SERIAL SIZE MODEL...   insert a disk; SIZE is 2TB, 500GB or a count of
//                                    32 MiB units; a serial pulled before brings its
//                                    array membership back with it
//   button                           press the enclosure's one button
//   sata-error MASK                  raise SATA error bits (bit p = port p)
//   rebuild-speed UNITS              rebuild speed in 32 MiB units per second
//   smart PORT FIELD VALUE           set a S.M.A.R.T. counter of the disk in PORT:
//                                    temperature, power-on-hours, reallocated,
//                                    pending, offline-uncorrectable, crc-errors
//   chip-temperature VALUE           the controller's own temperature reading
//   drop N                           carry out but never answer the next N requests
//   wrong-seq N                      answer the next N with another sequence id
//   fail-status N [STATUS]           refuse the next N with STATUS (default 1)
//   read-error N [DRIVE]             fail the next N reads (of DRIVE only, if given)
//   write-error N [DRIVE]            fail the next N writes
//   short N [DRIVE]                  cut the next N transfers short
//   delay N MS                       the next N answers show only MS later
//   gone                             the controller is silent until the next handshake
//   clear-faults                     forget every pending fault
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "enclosure.h"

namespace emu {

// Far more than any script of commands needs, and well below one FUSE write,
// so that a text arrives whole.
inline constexpr std::size_t kMaxControlText = 64 * 1024;

struct ControlResult {
    bool ok = true;
    std::string message;  // for a refusal: which line and why
};

ControlResult runControl(Enclosure& e, std::string_view text);

}  // namespace emu
