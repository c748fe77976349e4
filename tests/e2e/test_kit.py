"""The kit's slow link on its own clock: a byte crosses after the delay at
the link's rate, and a write that goes whole waits for its last byte. The
handover tests and the benchmark rely on both."""

import unittest

from kit.slow_link import Direction


class SlowLinkTest(unittest.TestCase):
    def test_bytes_cross_after_the_delay_at_the_rate(self):
        # 1000 bit/s is 100 bytes a second: a byte takes 10 ms.
        for whole, expected in ((False, [b"", b"a", b"bc", b"d"]), (True, [b"", b"", b"", b"abcd"])):
            with self.subTest(whole=whole):
                link = Direction(1000, 0.05, whole=whole)
                link.take(b"abcd", 0.0)
                self.assertAlmostEqual(link.next_wake(0.0), 0.09 if whole else 0.06)
                self.assertEqual([link.sent(now) for now in (0.0599, 0.0601, 0.0801, 0.0901)], expected)
                self.assertIsNone(link.next_wake(0.1))

    def test_a_write_waits_for_the_line_to_be_free(self):
        link = Direction(1000, 0.0)
        link.take(b"ab", 0.0)
        link.take(b"c", 0.005)  # due at once, but the line sends "ab" until 20 ms
        self.assertEqual(link.sent(0.0201), b"ab")
        self.assertEqual(link.sent(0.0299), b"")
        self.assertEqual(link.sent(0.0301), b"c")


if __name__ == "__main__":
    unittest.main()
