/*
 * Exercises the JSON element types directly, without the reader: typed views of an UnknownElement,
 * object lookup and insertion, member order, hash-backed lookup in large objects, self-assignment
 * from a part, and array growth. The helper failure runs a callable and returns the message of the
 * json::Exception it throws, so each test can compare exact messages. sample builds one object
 * holding one member of each of the six kinds. The conversion tests start from it and afterwards
 * compare against a fresh copy of it.
 */
#include <ZKFramework/Json/Elements.h>

#include <gtest/gtest.h>
#include <string>

namespace {

// Returns the what() text of a json::Exception thrown by call, or the literal "no exception" when
// call returns normally; exceptions of other types are not caught here and fail the test.
template <typename Call> std::string failure(Call call) {
    try {
        call();
    } catch (const json::Exception& e) {
        return e.what();
    }
    return "no exception";
}

// Each one-letter name holds one kind (s string, n number, b boolean, z null, a array, o object),
// and the names loop below relies on exactly these six.
json::Object sample() {
    json::Object object;
    object["s"] = json::String("text");
    object["n"] = json::Number(5);
    object["b"] = json::Boolean(true);
    object["z"] = json::Null();
    object["a"] = json::Array();
    object["o"] = json::Object();
    return object;
}

TEST(JsonElements, ConstConversionsGiveTheValueOrThrowBadCast) {
    const json::Object object = sample();
    const json::String& s = object["s"];
    const json::Number& n = object["n"];
    const json::Boolean& b = object["b"];
    EXPECT_EQ(s.value(), "text");
    EXPECT_EQ(n.value(), 5);
    // Number(5) is built without a precision, yet the test expects 20, the same value the reader
    // gives every number it reads.
    EXPECT_EQ(n.precision(), 20);
    EXPECT_TRUE(b.value());
    EXPECT_NO_THROW((void)static_cast<const json::Null&>(object["z"]));
    EXPECT_NO_THROW((void)static_cast<const json::Array&>(object["a"]));
    EXPECT_NO_THROW((void)static_cast<const json::Object&>(object["o"]));

    // Each element is tried as all six kinds; only its own kind succeeds, so exactly five attempts
    // must throw with the message "Bad cast".
    const char* names[] = {"s", "n", "b", "z", "a", "o"};
    for (const char* name : names) {
        const json::UnknownElement& element = object[name];
        int badCasts = 0;
        auto attempt = [&](auto convert) {
            if (failure(convert) == "Bad cast")
                ++badCasts;
        };
        attempt([&] { (void)static_cast<const json::String&>(element); });
        attempt([&] { (void)static_cast<const json::Number&>(element); });
        attempt([&] { (void)static_cast<const json::Boolean&>(element); });
        attempt([&] { (void)static_cast<const json::Null&>(element); });
        attempt([&] { (void)static_cast<const json::Array&>(element); });
        attempt([&] { (void)static_cast<const json::Object&>(element); });
        EXPECT_EQ(badCasts, 5) << name;
    }
    // Equality with a fresh sample shows that the failed const casts neither replaced nor altered
    // any member.
    EXPECT_EQ(object, sample()) << "const conversions change nothing";
}

TEST(JsonElements, NonConstConversionToAnotherTypeReplacesTheElementByAnEmptyValue) {
    json::Object object = sample();
    // Binding a non-const reference of another kind replaces the element with an empty value of
    // that kind: the number 5 becomes an empty string, not the text "5".
    json::String& fromNumber = object["n"];
    EXPECT_EQ(fromNumber.value(), "");
    json::Number& fromString = object["s"];
    // The replacement Number compares equal to Number(0, 20), so the fresh value also carries
    // precision 20.
    EXPECT_EQ(fromString, json::Number(0, 20));
    json::Boolean& fromNull = object["z"];
    EXPECT_FALSE(fromNull.value());
    json::Object& fromArray = object["a"];
    EXPECT_TRUE(fromArray.empty());
    json::Array& fromBoolean = object["b"];
    EXPECT_TRUE(fromBoolean.empty());

    // is<> confirms that the stored kind changed, not just the kind of the returned reference.
    EXPECT_TRUE(object["n"].is<json::String>());
    EXPECT_TRUE(object["s"].is<json::Number>());
    EXPECT_TRUE(object["z"].is<json::Boolean>());

    // The same type keeps its value.
    json::Number& same = object["s"];
    // setValue through the reference changes the stored member, as the read back below shows: a
    // conversion to the element's own kind hands out the stored value.
    same.setValue(9);
    EXPECT_EQ(static_cast<json::Number&>(object["s"]).value(), 9);
}

TEST(JsonElements, ObjectReportsMissingAndExistingMembers) {
    const json::Object object = sample();
    // The const operator[] throws for a missing name and puts the name in the message; find
    // reports the same absence as end() without throwing.
    EXPECT_EQ(failure([&] { object["missing"]; }), "Object member not found: missing");
    EXPECT_EQ(object.find("missing"), object.end());
    EXPECT_EQ(object.find("b")->name, "b");

    // insert throws for a name already present, and the copy still comparing equal afterwards
    // shows the failed insert left it unchanged.
    json::Object copy = object;
    EXPECT_EQ(failure([&] { copy.insert(json::Object::Member("n", json::Null())); }),
              "Object member already exists: n");
    EXPECT_EQ(copy, object);
}

TEST(JsonElements, IndexingAppendsMissingMembersAndReplacesExistingOnesInPlace) {
    json::Object object;
    object["first"] = json::Number(1);
    object["second"] = json::Number(2);
    // Reassigning first keeps its position; reading third through the non-const operator[] appends
    // a Null member, so iteration yields all three names in insertion order.
    object["first"] = json::String("one");
    EXPECT_TRUE(object["third"].is<json::Null>());

    std::string order;
    for (const json::Object::Member& member : object)
        order += member.name + " ";
    EXPECT_EQ(order, "first second third ");
    EXPECT_EQ(static_cast<const json::String&>(object["first"]).value(), "one");
}

// Below and beyond the size where lookups switch to the hash index.
TEST(JsonElements, TryEmplaceAppendsOnlyNewNamesAndLeavesTakenOnesAlone) {
    for (int size : {2, 40}) {
        json::Object object;
        for (int i = 0; i < size; ++i) {
            // try_emplace returns an iterator to the member and whether it was added; a new member
            // starts as Null and is filled through that iterator.
            auto [member, added] = object.try_emplace("m" + std::to_string(i));
            EXPECT_TRUE(added);
            EXPECT_TRUE(member->element.is<json::Null>());
            member->element = json::Number(i);
        }
        // Trying a taken name returns the existing member with its value 1 untouched and adds
        // nothing, so the size and the last member stay as they were.
        auto [member, added] = object.try_emplace("m1");
        EXPECT_FALSE(added);
        EXPECT_EQ(member, object.find("m1"));
        EXPECT_EQ(static_cast<const json::Number&>(member->element).value(), 1);
        EXPECT_EQ(object.size(), static_cast<std::size_t>(size));
        EXPECT_EQ((object.end() - 1)->name, "m" + std::to_string(size - 1));
    }
}

// Large objects switch to a hash index; lookups, order and erasure must
// behave the same on both sides of the switch.
TEST(JsonElements, LargeObjectsKeepOrderAndFindEveryMember) {
    json::Object object;
    for (int i = 0; i < 300; ++i)
        object["m" + std::to_string(i)] = json::Number(i);
    // Erasing m0, m3, up to m297 removes 100 members and leaves 200.
    for (int i = 0; i < 300; i += 3)
        object.erase(object.find("m" + std::to_string(i)));

    // The copy must be able to look up the same members that the object itself finds.
    json::Object copy = object;
    for (const json::Object* each : {&object, &copy}) {
        int expected = 0;
        for (const json::Object::Member& member : *each) {
            // expected skips multiples of 3, so the iteration must run m1, m2, m4, m5, m7 and on.
            if (expected % 3 == 0)
                ++expected;
            EXPECT_EQ(member.name, "m" + std::to_string(expected));
            ++expected;
        }
        for (int i = 0; i < 300; ++i) {
            auto found = each->find("m" + std::to_string(i));
            if (i % 3 == 0) {
                EXPECT_EQ(found, each->end()) << i;
            } else {
                ASSERT_NE(found, each->end()) << i;
                EXPECT_EQ(static_cast<const json::Number&>(found->element).value(), i);
            }
        }
    }
    // After clear, find must not reach any member that was held before.
    object.clear();
    EXPECT_TRUE(object.empty());
    EXPECT_EQ(object.find("m1"), object.end());
}

TEST(JsonElements, AssigningAPartOfAnElementToItIsSafe) {
    // In each assignment below the source lives inside the target, so the result depends on the
    // source being copied before the target's old value is released.
    json::UnknownElement element = sample();
    element["o"]["inner"] = json::String("kept");
    element = element["o"];
    EXPECT_EQ(static_cast<const json::String&>(element["inner"]).value(), "kept");

    json::Array array;
    // Indexing 2 on an empty array grows it to three elements, with 0 and 1 left as Null.
    array[2] = json::Array();
    array[2][0] = json::Number(3);
    array = static_cast<const json::Array&>(array[2]);
    ASSERT_EQ(array.size(), 1u);
    EXPECT_EQ(array[0], json::UnknownElement(json::Number(3)));

    json::Object object = sample();
    // Assigning the empty inner object o to its own parent leaves the parent empty.
    object = static_cast<json::Object&>(object["o"]);
    EXPECT_TRUE(object.empty());
}

TEST(JsonElements, ArrayIndexingGrowsOrThrowsWhenConst) {
    json::Array array;
    // Writing index 1 of an empty array fills index 0 with Null and makes the size 2; the const
    // view does not grow and throws for index 2.
    array[1] = json::Boolean(true);
    EXPECT_EQ(array.size(), 2u);
    EXPECT_TRUE(array[0].is<json::Null>());
    const json::Array& view = array;
    EXPECT_EQ(failure([&] { view[2]; }), "Array index out of range");
}

} // namespace
