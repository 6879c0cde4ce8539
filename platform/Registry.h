#pragma once
// Stand-in for the current user's registry key: a tree of keys holding typed
// values (binary of exact size, string, integer). Keys may exist without
// values. The store is one file shared by the three programs (see
// SettingsStore); tests get their own file through CORVANTA_SETTINGS or an
// in-memory store.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

// Key of this version of the program.
inline const QString kProgramKey = QStringLiteral("\\Software\\Corvanta Software\\Corvanta\\11.0");

enum class RegValueType : uint8_t { Binary = 0, String = 1, Integer = 2 };

struct RegValue {
  RegValueType type = RegValueType::Binary;
  QByteArray data;  // Binary: the bytes at their stored size; String: UTF-8
  int32_t integer = 0;
};

// The store behind every TRegistry. Key paths are normalised: backslash
// separated, no leading or trailing separator, compared case-insensitively
// (as the registry does), stored with the case of their first creation.
// Keys nest at most 512 levels deep, the registry's limit: a deeper key is
// not created, and one in a settings file is damage.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual bool keyExists(const QString& key) const = 0;
  virtual void createKey(const QString& key) = 0;  // and its parents
  virtual bool deleteKey(const QString& key) = 0;  // and its sub keys
  virtual std::optional<RegValue> value(const QString& key, const QString& name) const = 0;
  virtual void setValue(const QString& key, const QString& name, const RegValue& value) = 0;  // creates the key
  virtual bool deleteValue(const QString& key, const QString& name) = 0;
  virtual QStringList valueNames(const QString& key) const = 0;
  virtual QStringList subKeys(const QString& key) const = 0;
  // The most recent problem met with the backing file (damaged or unreadable
  // content, lock timeout, failed write), kept until the next one; "" when
  // none. Problems are also logged, and each distinct one is told to the user
  // once through the message sink; they are never thrown into callers.
  virtual QString lastError() const { return {}; }

  // The process-wide store: a file store at CORVANTA_SETTINGS, else
  // "Corvanta Software/Corvanta.reg" under the generic config location.
  static SettingsStore& global();
  // Replaces the process-wide store (not owned; nullptr restores the file store).
  static void setGlobal(SettingsStore* store);
  // Path of the settings file in effect: CORVANTA_SETTINGS when set, else
  // the default location.
  static QString defaultFilePath();
};

std::unique_ptr<SettingsStore> makeMemorySettingsStore();
// A file-backed store: each write is a locked read-modify-write of the file,
// so two programs writing at once lose nothing; reads see the file's
// current content. Of a damaged file every whole key and value is read; the
// damaged file is copied to "<file>.damaged" when first met, before it can be
// written over. A file over a few MB is not read at all.
std::unique_ptr<SettingsStore> makeFileSettingsStore(const QString& path);

// Delphi TRegistry-like access over a store: open a key, then read/write
// values of the open key.
class TRegistry {
 public:
  explicit TRegistry(SettingsStore* store = nullptr);  // nullptr: the global store

  // A path starting with "\" is absolute, otherwise relative to the open key.
  bool OpenKey(const QString& key, bool canCreate);
  bool OpenKeyReadOnly(const QString& key);
  void CloseKey();
  bool KeyExists(const QString& key) const;
  bool DeleteKey(const QString& key);
  QString CurrentPath() const;  // "" when no key is open, else "\..." normalised
  bool IsOpen() const { return open_; }
  bool ReadOnly() const { return readOnly_; }

  bool ValueExists(const QString& name) const;
  int GetDataSize(const QString& name) const;  // -1 when missing
  std::optional<RegValueType> GetDataType(const QString& name) const;
  QStringList GetValueNames() const;
  QStringList GetKeyNames() const;
  bool DeleteValue(const QString& name);

  // Copies at most bufSize bytes; returns the number copied, -1 when missing
  // or not binary.
  int ReadBinaryData(const QString& name, void* buffer, int bufSize) const;
  QByteArray ReadBinary(const QString& name) const;  // empty when missing
  bool WriteBinaryData(const QString& name, const void* buffer, int size);
  QString ReadString(const QString& name) const;  // "" when missing
  bool WriteString(const QString& name, const QString& value);
  std::optional<int32_t> ReadInteger(const QString& name) const;
  bool WriteInteger(const QString& name, int32_t value);

 private:
  QString resolve(const QString& key) const;
  SettingsStore* store_;
  QString current_;
  bool open_ = false;
  bool readOnly_ = false;
};

// Installs a store for the lifetime of the object (tests).
class ScopedSettingsStore {
 public:
  explicit ScopedSettingsStore(SettingsStore* store) { SettingsStore::setGlobal(store); }
  ~ScopedSettingsStore() { SettingsStore::setGlobal(nullptr); }
  ScopedSettingsStore(const ScopedSettingsStore&) = delete;
  ScopedSettingsStore& operator=(const ScopedSettingsStore&) = delete;
};
