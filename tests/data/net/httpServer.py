#!/usr/bin/env python3
# Local HTTP server for the HTTPObject tests: files of the given directory come from the
# standard library's handler, /chunked comes in chunks. Binds 127.0.0.1 on a free port and
# prints the port on its first line.
import http.server, sys, functools

class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path != "/chunked":
            return super().do_GET()
        self.protocol_version = "HTTP/1.1"
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.send_header("Connection", "close")
        self.end_headers()
        for piece in [b"first li", b"ne\nsecond line\r\nthi", b"rd"]:
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        self.wfile.write(b"0\r\n\r\n")
        self.close_connection = True

    def log_message(self, *args):
        pass

server = http.server.HTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=sys.argv[1]))
print(server.server_address[1], flush=True)
server.serve_forever()
