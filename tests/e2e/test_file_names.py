"""Names outside ASCII: typed at the prompt or given on the command line,
they open the file of that name and show as typed."""

from fixtures import ViewTestCase, field, numbered, page_of, shows_page

# Every character here is in code page 437 but é, ñ, ü and ß are not ASCII.
NAMES = ["señor.txt", "ßüñé.txt"]


class FileNameTest(ViewTestCase):
    def test_names_from_the_command_line_open_and_show_as_typed(self):
        self.file("señor.txt", numbered(30))
        self.file("price-€.txt", numbered(30))
        # argument, what the error message shows (None: the file opens)
        cases = [
            ("señor.txt", None),
            ("price-€.txt", None),          # € is not in code page 437
            ("nofile-éñüß.txt", "nofile-éñüß.txt"),
            ("nofile-€.txt", "nofile-?.txt"),
        ]
        for name, shown in cases:
            with self.subTest(name=name):
                terminal = self.view(name)
                if shown is None:
                    self.assert_page(terminal.wait_for(shows_page(0)), page_of(0))
                    self.sign_off(terminal)
                else:
                    screen = terminal.wait_for(lambda s: "Error opening" in s.text())
                    self.assert_panel(screen, f"Error opening file {shown}!")

    def test_names_typed_at_the_prompts_open_that_file(self):
        for name in NAMES:
            self.file(name, numbered(30))
        terminal = self.view()
        terminal.wait_for(lambda s: field(s).startswith("░"))
        terminal.type(NAMES[0])
        terminal.wait_for(lambda s: field(s).startswith(NAMES[0]))
        terminal.send("Enter")
        self.assert_page(terminal.wait_for(shows_page(0)), page_of(0))
        self.file(NAMES[1], numbered(60)[len(numbered(22)):])  # starts at line 22
        terminal.send("F2")
        terminal.wait_for(lambda s: field(s).startswith("░"))
        terminal.type(NAMES[1])
        terminal.wait_for(lambda s: field(s).startswith(NAMES[1]))
        terminal.send("Enter")
        self.assert_page(terminal.wait_for(shows_page(22)), page_of(22))
        self.sign_off(terminal)
