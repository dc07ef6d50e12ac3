"""The README's first command: the demonstration host and the terminal against
it, in a real pane."""

import os
import unittest

from .harness import RAVELTERM, ROOT, TerminalTestCase


class Demo(TerminalTestCase):
    def test_the_demo_screen_echoes_keys_and_q_ends_it(self):
        build = os.path.dirname(RAVELTERM)
        pane = self.pane([os.path.join(ROOT, "scripts", "demo"), build], program="bash")
        pane.wait_text("ravelterm: Wyse-50 demonstration")
        text = pane.text()
        self.assertIn("\u250c" + "\u2500" * 74 + "\u2510", text)  # the frame's top
        # The replies the terminal gave, as the host shows them.
        pane.wait_text("Terminal identification reply:  50<0D>")
        pane.wait_text("Cursor address reply:           *D<0D>  (row 10, column 36)")
        pane.send_keys("h", "i")
        pane.wait_text("Last key: 0x69")
        self.assertIn("Type here (q ends):     hi", pane.text())
        pane.send_keys("q")
        self.assertEqual(pane.wait_exit(), 0)
        self.assertEqual(pane.text().strip(), "connection terminated")
        self.assertNormalModes(pane)


if __name__ == "__main__":
    unittest.main()
