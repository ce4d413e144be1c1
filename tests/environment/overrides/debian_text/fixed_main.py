import click
import markdown
import yaml
from click.testing import CliRunner
from markdown.extensions import Extension
from markdown.treeprocessors import Treeprocessor


class TagTree(Treeprocessor):
    def run(self, root, tag="tagged"):
        for element in root.iter("p"):
            element.set("class", tag)


class TagExtension(Extension):
    def extendMarkdown(self, md):
        md.treeprocessors.register(TagTree(md), "tag", 0)


class DocLoader(yaml.SafeLoader):
    def construct_document(self, node, tag="doc"):
        return {tag: super().construct_document(node)}


class Shout(click.Command):
    def format_usage(self, ctx, formatter, mark="!"):
        formatter.write_text("usage" + mark)


def label(text, times):
    return text * times


@click.command(cls=Shout)
def hello():
    click.echo(label("hi", 2))


print(markdown.markdown("text", extensions=[TagExtension()]))
print(yaml.load("a: 1", Loader=DocLoader))
print(CliRunner().invoke(hello, []).output, end="")
print(CliRunner().invoke(hello, ["--help"]).output, end="")
