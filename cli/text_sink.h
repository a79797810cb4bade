// Where varnel-stamp's text goes: a C stream (standard output, standard
// error) in the program, a string in tests. The C streams rather than
// iostreams keep the program small: iostreams bring their locales with them.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace varnel {

class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual void Write(std::string_view text) = 0;
  virtual void Flush() {}
};

class FileSink final : public TextSink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  void Write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), file_); }
  void Flush() override { std::fflush(file_); }

 private:
  std::FILE* file_;
};

class StringSink final : public TextSink {
 public:
  void Write(std::string_view text) override { text_ += text; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace varnel
