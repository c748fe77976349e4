"""A proxy between the programs and a print scheduler's socket that passes
every request until the first document of a job, and then fails as a
scheduler can: "reset" takes the document and drops the connection
before the answer (a scheduler restarted), "stall" stops forwarding
either way (a scheduler that hangs). The requests after that pass
again; the scheduler is left holding a job without its document."""

import os
import re
import socket
import tempfile
import threading

# An IPP request (version 1.x or 2.x) of the operation Send-Document at
# the start of an HTTP body, plain or in its first chunk.
SEND_DOCUMENT = re.compile(rb"\r\n\r\n(?:[0-9A-Fa-f]+\r\n)?[\x01\x02][\x00\x01]\x00\x06", re.S)


class SpoolerProxy:
    def __init__(self, upstream, fault):
        assert fault in ("reset", "stall")
        self.upstream = upstream
        self.fault = fault
        self.faulted = threading.Event()
        self.dir = tempfile.mkdtemp(prefix="proxy-")
        self.socket = os.path.join(self.dir, "cups.sock")
        self.listener = socket.socket(socket.AF_UNIX)
        self.listener.bind(self.socket)
        self.listener.listen()
        self.lock = threading.Lock()
        self.open = []  # every socket, closed at the end
        threading.Thread(target=self._accept, daemon=True).start()

    def _keep(self, sock):
        with self.lock:
            self.open.append(sock)

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.socket(socket.AF_UNIX)
            try:
                server.connect(self.upstream)
            except OSError:
                client.close()
                continue
            self._keep(client)
            self._keep(server)
            # A stall stops this connection both ways: the scheduler's
            # answer to the half it got must not reach the client.
            stalled = threading.Event()
            threading.Thread(target=self._pump, args=(client, server, True, stalled), daemon=True).start()
            threading.Thread(target=self._pump, args=(server, client, False, stalled), daemon=True).start()

    def _pump(self, source, sink, requests, stalled):
        seen = b""  # the end of what came before, for a match across reads
        while True:
            try:
                data = source.recv(65536)
            except OSError:
                data = b""
            if not data:
                try:
                    sink.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                return
            if requests and not self.faulted.is_set() and SEND_DOCUMENT.search(seen + data):
                self.faulted.set()
                if self.fault == "reset":
                    # The document is taken in full and dropped, then the
                    # connection goes before the answer.
                    source.settimeout(0.3)
                    try:
                        while source.recv(65536):
                            pass
                    except OSError:
                        pass
                    source.close()
                    sink.close()
                stalled.set()
                return  # stalled: both ends stay open and nothing more passes
            seen = (seen + data)[-64:]
            if stalled.is_set():
                return
            try:
                sink.sendall(data)
            except OSError:
                return

    def close(self):
        self.listener.close()
        with self.lock:
            for sock in self.open:
                sock.close()
        try:
            os.unlink(self.socket)
            os.rmdir(self.dir)
        except OSError:
            pass
