// Message: one numbered message with an optional body and type text.
#pragma once
#include <any>
#include <optional>
#include <string>

// The body of a message: any value; an empty std::any stands for null.
using MessageBody = std::any;

class IMessage {
 public:
  virtual ~IMessage() = default;
  virtual std::string ToString() const = 0;
  virtual int ID() const = 0;
  virtual const MessageBody& Body() const = 0;
  virtual void SetBody(MessageBody body) = 0;
  virtual const std::optional<std::string>& Type() const = 0;
  virtual void SetType(std::optional<std::string> type) = 0;
};

class Message : public IMessage {
 public:
  explicit Message(int id) : id_(id) {}
  Message(int id, MessageBody body) : id_(id), body_(std::move(body)) {}
  Message(int id, MessageBody body, std::optional<std::string> type)
      : id_(id), body_(std::move(body)), type_(std::move(type)) {}

  // "Notification Name: <id>\nBody:<body or null>\nType:<type or null>".
  std::string ToString() const override;
  int ID() const override { return id_; }
  const MessageBody& Body() const override { return body_; }
  void SetBody(MessageBody body) override { body_ = std::move(body); }
  const std::optional<std::string>& Type() const override { return type_; }
  void SetType(std::optional<std::string> type) override { type_ = std::move(type); }

  // Text form of a body: strings and numbers as they read, an empty body as "null".
  static std::string BodyText(const MessageBody& body);

 private:
  int id_;
  MessageBody body_;
  std::optional<std::string> type_;
};
