#include "net/TcpLink.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

unsigned char gReceivedByte = 0;
unsigned char gDataReady = 0;

ResolvedEndpoints ResolveHost(boost::asio::io_context& io, const std::string& host,
                              const std::string& port) {
  boost::asio::ip::tcp::resolver resolver(io);
  // The flags are spelt out: the three-argument resolve passes none, while the
  // resolver's query has always defaulted to address_configured.
  return resolver.resolve(boost::asio::ip::tcp::v4(), host, port,
                          boost::asio::ip::tcp::resolver::address_configured);
}

void ConnectToHost(TcpSocket& socket, const ResolvedEndpoints& endpoints) {
  boost::asio::connect(socket, endpoints);
  socket.set_option(boost::asio::socket_base::keep_alive(true));
}

void StartReceive(TcpSocket& socket) {
  socket.async_receive(boost::asio::buffer(&gReceivedByte, 1), 0, OnReceiveComplete);
}

void OnReceiveComplete(const boost::system::error_code& error, std::size_t bytes) {
  if (error) {
    throw error;
  }
  if (bytes == 1) {
    gDataReady = 1;
  }
}

void RunReadyHandlers(boost::asio::io_context& io) {
  io.restart();
  io.poll();
}

void SendByte(TcpSocket& socket, unsigned char byte) {
  boost::asio::write(socket, boost::asio::buffer(&byte, 1));
}

void SendTerminalId(TcpSocket& socket) {
  static const char kTerminalId[] = {'5', '0', '\r'};
  boost::asio::write(socket, boost::asio::buffer(kTerminalId, sizeof kTerminalId));
}
