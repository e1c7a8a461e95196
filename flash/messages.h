// The texts the library leaves in TELM_message, and how a text is stored there.
#pragma once

namespace flash {

enum class Message {
  DriverShellError,
  IntegrityCheckFailed,
  BadFileFormat,
  SecureLoadFailed,
  SecurityVerificationFailed,
  ImageOutdated,
  UpdateCompleted,
  ValidationCompleted,
  BadBiosSize,
  BackupNotSupported,
  ReadCompleted,
  FlashWriteFailed,
};

// Copies the text with its terminator to the start of the buffer; the bytes
// after the terminator keep whatever an earlier, longer text left there.
void StoreMessage(Message message);

}  // namespace flash
