#pragma once

#include <QByteArray>

// What the loopback listener answers the browser that brings a sign-in back.
inline const QByteArray completePage
    = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
      "<html><body style='font-family: sans-serif; text-align: center; padding: 40px;'>"
      "<h2>Authentication complete!</h2>"
      "<p>You can close this tab and return to the application.</p></body></html>";
