// How a decoding run ends, and the hook through which whoever runs it keeps
// its user interface alive and asks it to stop. The decoders report; the
// extraction job decides what a failure means for the run (the message, the
// exit code, whether the process ends), so nothing below it ends the process.
#pragma once

enum class UnpackResult {
  // The data ran to its end or broke off; damage shows as a CRC mismatch in
  // whatever reached the output.
  Finished,
  // The heap refused a buffer the decoder needs; it stopped without using it.
  OutOfMemory,
  // The hook said stop; nothing was written after that.
  Cancelled,
};

class UnpackHook {
 public:
  virtual ~UnpackHook() {}
  // Called after every packed read and unpacked write. False: stop this run;
  // the packed stream then reads and writes nothing more and the decoding
  // call returns UnpackResult::Cancelled.
  virtual bool KeepGoing() = 0;
};
