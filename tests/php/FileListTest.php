<?php
// foreach over a FileList: the names in the list's order, each loop from the start, loops
// independent of one another; objects without NewEnum refuse foreach.
declare(strict_types=1);

namespace Vorlanth\Tests;

use PHPUnit\Framework\TestCase;
use Vorlanth\AutomationException;

use function Vorlanth\CreateObject;

final class FileListTest extends TestCase
{
    private static string $dir;

    public static function setUpBeforeClass(): void
    {
        self::$dir = Env::scratchDir();
        $stamp = gmmktime(12, 0, 0, 6, 1, 2020);
        foreach (['beta.txt' => 2, 'Alpha.txt' => 3, 'çédille.txt' => 1] as $name => $age) {
            file_put_contents(self::$dir . "/$name", $name);
            touch(self::$dir . "/$name", $stamp - $age * 86400);
        }
        mkdir(self::$dir . '/subfolder');
    }

    private function list(int $sortType = 0): \Vorlanth\Dispatch
    {
        $zip = CreateObject('Vorlanth.MakeZip');
        $zip->DirSortType = $sortType;
        $zip->DirName = self::$dir;
        return $zip->FileList;
    }

    public function testForeachGivesTheNamesInTheListsOrderWithIndexesAsKeys(): void
    {
        $names = [];
        foreach ($this->list() as $index => $name) {
            $names[$index] = $name;
        }
        $this->assertSame([0 => 'Alpha.txt', 1 => 'beta.txt', 2 => 'çédille.txt'], $names);
    }

    public static function orders(): array
    {
        return [[0, ['Alpha.txt', 'beta.txt', 'çédille.txt']],
                [1, ['çédille.txt', 'beta.txt', 'Alpha.txt']],
                [2, ['Alpha.txt', 'beta.txt', 'çédille.txt']],
                [3, ['çédille.txt', 'beta.txt', 'Alpha.txt']],
                [7, []]];
    }

    /** @dataProvider orders */
    public function testEveryOrderWalksAsCountAndItemSee(int $sortType, array $expected): void
    {
        $list = $this->list($sortType);
        $this->assertSame($expected, iterator_to_array($list));
        $this->assertSame(count($expected), $list->Count);
        $this->assertSame($expected, array_map(fn ($i) => $list->Item($i),
                                               array_keys($expected)));
    }

    public function testLoopsOverOneListAreIndependentAndEachStartsFromTheFirstName(): void
    {
        $list = $this->list();
        $pairs = [];
        foreach ($list as $outer) {
            foreach ($list as $inner) {
                $pairs[] = "$outer/$inner";
            }
        }
        $this->assertCount(9, $pairs);
        $this->assertSame(3, count(iterator_to_array($list)), 'a finished walk starts again');
        foreach ($list as $name) {
            break;  // a loop left early leaves nothing behind for the next one
        }
        $this->assertSame('Alpha.txt', iterator_to_array($list)[0]);
    }

    public function testAnEmptyListWalksNothing(): void
    {
        $zip = CreateObject('Vorlanth.MakeZip');
        $this->assertSame([], iterator_to_array($zip->FileList));
    }

    public function testObjectsWithoutNewEnumRefuseForeach(): void
    {
        foreach (['Vorlanth.MakeZip', 'Vorlanth.OpenZip'] as $progId) {
            try {
                foreach (CreateObject($progId) as $value) {
                }
                $this->fail("$progId was walked");
            } catch (AutomationException $e) {
                $this->assertSame(-2147352573, $e->getCode());  // DISP_E_MEMBERNOTFOUND
                $this->assertSame($progId, $e->getSource());
            }
        }
    }

    public function testForeachByReferenceIsRefused(): void
    {
        $this->expectException(\Error::class);
        $list = $this->list();
        foreach ($list as &$name) {
        }
    }

    public function testAFileListsFailuresHaveNoSource(): void
    {
        $list = $this->list();
        try {
            $list->SetFileList('');
            $this->fail('an empty directory name was listed');
        } catch (AutomationException $e) {
            $this->assertSame(-2147418113, $e->getCode());
            $this->assertSame('', $e->getSource());
            $this->assertNotSame('', $e->getMessage());
        }
    }

    public function testTheListIsADispatchObjectThatLivesBesideItsMakeZip(): void
    {
        $zip = CreateObject('Vorlanth.MakeZip');
        $zip->DirName = self::$dir;
        $list = $zip->FileList;
        unset($zip);
        $this->assertInstanceOf(\Vorlanth\Dispatch::class, $list);
        $this->assertSame(3, $list->Count);
    }
}
